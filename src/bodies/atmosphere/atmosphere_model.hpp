#pragma once
// The process-wide density-model descriptors: a name and a density function each.
#include <string_view>

#include "bodies/atmosphere/density_inputs.hpp"
#include "bodies/atmosphere/drag_model.hpp"

namespace tarvelo::bodies {

struct AtmosphereModel {
    std::string_view name;
    double (*density)(const DensityInputs&);  // kg/m^3; not positive means no drag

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
