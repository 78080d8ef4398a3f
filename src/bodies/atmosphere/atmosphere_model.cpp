/*
 * Supplies one descriptor per density model, each built on first use and shared for the process,
 * and maps drag models to them, with Ballistic mapping to none. drag_acceleration gets the density
 * at an altitude only, with no epoch or space weather, and scales the relative velocity by -1/2
 * rho cd (A/m) |v|.
 */
#include "bodies/atmosphere/atmosphere_model.hpp"

#include <cmath>

#include "bodies/atmosphere/exponential.hpp"
#include "bodies/atmosphere/harris_priester.hpp"
#include "bodies/atmosphere/jacchia_roberts.hpp"
#include "bodies/atmosphere/jb2008.hpp"
#include "bodies/atmosphere/nrlmsise00.hpp"

namespace tarvelo::bodies {
namespace {

// A named function with exactly the descriptor's signature, whose address the descriptor stores.
double harris_priester_entry(const DensityInputs& inputs) { return harris_priester_density(inputs); }

}  // namespace

Eigen::Vector3d AtmosphereModel::drag_acceleration(double altitude_km, const Eigen::Vector3d& v_rel, double cd,
                                                   double area_mass_ratio) const {
    const double rho = density(DensityInputs::at_altitude(altitude_km));
    // A zero or negative density gives no drag, never a push forward.
    if (rho <= 0.0) return Eigen::Vector3d::Zero();
    const double s = (v_rel.x() * v_rel.x() + v_rel.y() * v_rel.y()) + v_rel.z() * v_rel.z();
    if (s == 0.0) return Eigen::Vector3d::Zero();
    const double k = ((rho * -0.5) * cd) * area_mass_ratio;
    // With rho 1e-12, cd 2.2, A/m 0.01 and v (7.5, 0, 0): k = -1.1e-14, f = 7.5 * k * 1000 =
    // -8.25e-11, and the x acceleration is -6.1875e-10 km/s^2.
    const double f = (std::sqrt(s) * k) * 1000.0;  // kg/m^3 * m^2/kg * (km/s)^2 -> km/s^2
    return {v_rel.x() * f, v_rel.y() * f, v_rel.z() * f};
}

const AtmosphereModel& AtmosphereModel::exponential() {
    // A function-local static is built on first call, thread-safely by language rule, so the
    // returned reference stays valid for the process.
    static const AtmosphereModel model{"Exponential", &exponential_density};
    return model;
}

const AtmosphereModel& AtmosphereModel::harris_priester() {
    static const AtmosphereModel model{"HarrisPriester", &harris_priester_entry};
    return model;
}

const AtmosphereModel& AtmosphereModel::nrlmsise00() {
    static const AtmosphereModel model{"NRLMSISE00", &nrlmsise00_density};
    return model;
}

const AtmosphereModel& AtmosphereModel::jacchia_roberts_71() {
    static const AtmosphereModel model{"JacchiaRoberts71", &jacchia_roberts_density};
    return model;
}

const AtmosphereModel& AtmosphereModel::jacchia_bowman_2008() {
    static const AtmosphereModel model{"JacchiaBowman2008", &jacchia_bowman_2008_density};
    return model;
}

const AtmosphereModel* AtmosphereModel::for_drag_model(DragModel model) {
    switch (model) {
        case DragModel::Exponential: return &exponential();
        case DragModel::HarrisPriester: return &harris_priester();
        case DragModel::NRLMSISE00: return &nrlmsise00();
        case DragModel::JacchiaRoberts71: return &jacchia_roberts_71();
        case DragModel::JacchiaBowman2008: return &jacchia_bowman_2008();
        case DragModel::Ballistic: break;
    }
    // Ballistic, and any value outside the listed enumerators, gives null, which callers must
    // check.
    return nullptr;
}

}  // namespace tarvelo::bodies
