#pragma once
// The process-wide density-model descriptors: a name and a density function each.
#include <string_view>

#include <Eigen/Core>

#include "bodies/atmosphere/density_inputs.hpp"
#include "bodies/atmosphere/drag_model.hpp"

namespace tarvelo::bodies {

struct AtmosphereModel {
    std::string_view name;
    double (*density)(const DensityInputs&);  // kg/m^3; not positive means no drag

    // Drag -1/2 rho cd (A/m) |v| v (km/s^2) at a geodetic altitude (km) with the quiet-time,
    // epoch-free density, for a velocity relative to the atmosphere (km/s) and an
    // area-to-mass ratio in m^2/kg; zero where the density is not positive or v = 0.
    [[nodiscard]] Eigen::Vector3d drag_acceleration(double altitude_km, const Eigen::Vector3d& v_rel, double cd,
                                                    double area_mass_ratio) const;

    // Each built once on first use and shared read-only.
    [[nodiscard]] static const AtmosphereModel& exponential();
    [[nodiscard]] static const AtmosphereModel& harris_priester();
    [[nodiscard]] static const AtmosphereModel& nrlmsise00();
    [[nodiscard]] static const AtmosphereModel& jacchia_roberts_71();
    [[nodiscard]] static const AtmosphereModel& jacchia_bowman_2008();

    // The descriptor of a drag model; nothing for Ballistic, which has no descriptor.
    [[nodiscard]] static const AtmosphereModel* for_drag_model(DragModel model);
};

}  // namespace tarvelo::bodies
