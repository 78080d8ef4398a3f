#pragma once
// The constants of the Earth gravity and geodetic models.
#include "bodies/gravity/earth_gravity_model.hpp"
#include "bodies/gravity/gravity_table.hpp"

namespace tarvelo::bodies {

// One Earth model; the four records are built once per process and handed out by reference.
struct EarthModel {
    const GravityTable& table;
    double equatorial_radius;  // km
    double mu;                 // km^3/s^2
    double j2, j3, j4;         // unnormalised zonal coefficients
    double flattening;         // (a - b) / a
};

[[nodiscard]] const EarthModel& wgs_72();
[[nodiscard]] const EarthModel& wgs_84();   // WGS 84 radius and mu over the EGM96 field
[[nodiscard]] const EarthModel& egm_96();
[[nodiscard]] const EarthModel& egm_2008();

// EGM96 -> egm_96, EGM2008 -> egm_2008, WGS84 -> wgs_84.
[[nodiscard]] const EarthModel& earth_model(EarthGravityModel model);

// The function that builds (on first call) and returns the record of `model`.
using EarthModelAccessor = const EarthModel& (*)();
[[nodiscard]] EarthModelAccessor earth_model_accessor(EarthGravityModel model);

}  // namespace tarvelo::bodies
