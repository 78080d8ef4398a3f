// GeodeticGrid: static builders of candidate ground sites on a latitude/longitude mesh (degrees).
#include "bindings/elements/classes.hpp"
#include "bindings/elements/elements.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/entry.hpp"
#include "common/constants.hpp"
#include "elements/geodetic_grid.hpp"
#include "elements/land_mask.hpp"

namespace tarvelo::bindings::elements {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::elements;

// The mesh size is checked by the core before anything is allocated; a refusal is a ValueError.
auto regular_land(double latitude_min, double latitude_max, double longitude_min, double longitude_max, double step) {
    // Both mesh generation and land filtering run without the GIL; the core checks the mesh size
    // before allocating, and a refusal comes back as ValueError.
    return py::without_gil([&] {
        return core::GeodeticGrid::regular_land(latitude_min, latitude_max, longitude_min, longitude_max, step);
    });
}

// Same as regular_land but over the whole-Earth mesh; the step checks of regular apply.
auto global_land(double step) {
    return py::without_gil([&] { return core::GeodeticGrid::global_land(step); });
}

// Converts degrees to radians before the radian land-mask lookup; for example, 45 degrees becomes
// about 0.785398 rad.
bool is_land_degrees(double latitude, double longitude) {
    return core::LandMask::is_land(latitude * constants::DEG_TO_RAD, longitude * constants::DEG_TO_RAD);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Built once in a function-local static, whose initialisation C++ runs only once even under
// concurrent calls. Instances are a bare PyObject with no data, since every member is static.
// regular and global_grid are bound straight to the core and keep the GIL.
PyTypeObject* geodetic_grid_type() {
    using namespace TARVELO_FILE_LOCAL;
    static PyTypeObject* type =
        py::TypeBuilder("tarvelo.elements.GeodeticGrid", sizeof(PyObject),
                        "Candidate ground sites (GeodeticPosition, altitude 0, identifier \"\") on a regular "
                        "latitude/longitude mesh; every angle in degrees. Rows run from south to north, each from "
                        "west to east.")
            .def(py::static_method<"regular", core::GeodeticGrid::regular>(
                {py::req("latitude_min"), py::req("latitude_max"), py::req("longitude_min"), py::req("longitude_max"),
                 py::req("step")},
                "The mesh over the box, both ends of each axis included (the last interval may differ from step). "
                "Raises ValueError for a step that is not finite and positive, a maximum below its minimum, or a "
                "mesh above the site limit."))
            .def(py::static_method<"global_grid", core::GeodeticGrid::global_grid>(
                {py::req("step")},
                "The whole-Earth mesh: latitudes -90 to 90 inclusive, longitudes from -180 eastward, 180 excluded. "
                "Raises ValueError as regular."))
            .def(py::static_method<"regular_land", regular_land>(
                {py::req("latitude_min"), py::req("latitude_max"), py::req("longitude_min"), py::req("longitude_max"),
                 py::req("step")},
                "regular with every water site removed, the kept sites in their order. Raises ValueError as regular."))
            .def(py::static_method<"global_land", global_land>(
                {py::req("step")},
                "global_grid with every water site removed, the kept sites in their order. Raises ValueError as "
                "regular."))
            .def(py::static_method<"is_land", is_land_degrees>(
                {py::req("latitude"), py::req("longitude")},
                "Whether the 0.25-degree cell holding the point is land; latitude and longitude in degrees."))
            .build();
    // Every call returns the same type object.
    return type;
}

}  // namespace tarvelo::bindings::elements
