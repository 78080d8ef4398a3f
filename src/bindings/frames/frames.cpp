#include "bindings/frames/frames.hpp"

#include <deque>
#include <string>

#include <fmt/format.h>

#include "bindings/frames/frame_calls.hpp"

#include "bindings/time/time_classes.hpp"
#include "frames/epoch_values.hpp"

namespace tarvelo::bindings::frames {

PyObject* matrix_rows(const tarvelo::frames::Matrix3& m) {
    return py::make_tuple({py::to_py(py::Vec3{m(0, 0), m(0, 1), m(0, 2)}), py::to_py(py::Vec3{m(1, 0), m(1, 1), m(1, 2)}),
                           py::to_py(py::Vec3{m(2, 0), m(2, 1), m(2, 2)})});
}

double mjd_in(const time::ModifiedJulianDate& epoch, time::TimeSystem system) {
    return tarvelo::frames::float_mjd(py::value_or_raise(epoch.to_system(system)));
}

const char* flat_batch_doc(const char* name, const char* list_name, const char* params) {
    static std::deque<std::string> docs;
    return docs
        .emplace_back(fmt::format("{}({})\n--\n\nFlat columnar twin of `{}`; input and output are stride-3 float "
                                  "lists [x0, y0, z0, x1, ...].",
                                  name, params, list_name))
        .c_str();
}

}  // namespace tarvelo::bindings::frames
