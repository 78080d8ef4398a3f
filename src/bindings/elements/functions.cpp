// Module functions of `elements`: the land-mask lookup, mean-motion and mean-theory conversions.
#include "bindings/elements/elements.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "elements/land_mask.hpp"
#include "elements/mean_motion.hpp"

namespace tarvelo::bindings::elements {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::elements;

// The table has static storage, so each entry's address handed to add_function stays valid for the
// module's life. The core functions are bound directly and run with the GIL held; unlike
// GeodeticGrid.is_land, this is_land takes radians.
PyMethodDef defs[] = {
    py::function<"is_land", core::LandMask::is_land>(
        {py::req("latitude"), py::req("longitude")},
        "Whether the 0.25-degree cell holding the point is land; latitude and longitude in radians (latitude "
        "clamped to the poles, longitude wrapped)."),
    py::function<"mean_motion_from_semi_major_axis", core::mean_motion_from_semi_major_axis>(
        {py::req("sma_km"), py::req("mu")},
        "Mean motion (rev/day) of a two-body orbit with semi-major axis `sma_km` (km) about a body of gravitational "
        "parameter `mu` (km^3/s^2). Raises ValueError when sma_km <= 0."),
    py::function<"semi_major_axis_from_mean_motion", core::semi_major_axis_from_mean_motion_rev_day>(
        {py::req("mean_motion_rev_day"), py::req("mu")},
        "Semi-major axis (km) of a two-body orbit with the given mean motion (rev/day) about a body of "
        "gravitational parameter `mu` (km^3/s^2). Raises ValueError when the mean motion is <= 0."),
    py::function<"kozai_to_brouwer", core::kozai_to_brouwer>(
        {py::req("eccentricity"), py::req("inclination"), py::req("mean_motion_kozai")},
        "Brouwer mean motion (rev/day) of a Kozai mean motion (rev/day), WGS-72 constants; inclination in rad."),
    py::function<"brouwer_to_kozai", core::brouwer_to_kozai>(
        {py::req("eccentricity"), py::req("inclination"), py::req("mean_motion_brouwer")},
        "Kozai mean motion (rev/day) of a Brouwer mean motion (rev/day), WGS-72 constants; inclination in rad."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Registers each entry in table order; adding a function means only adding a row to defs.
void add_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::elements
