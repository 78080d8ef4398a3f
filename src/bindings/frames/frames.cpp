/*
 * Defines mjd_in, which turns an epoch into a float MJD in a chosen time system or raises, and
 * flat_twin_doc, whose doc strings stay valid for the process.
 */
#include "bindings/frames/frames.hpp"

#include <deque>
#include <string>

#include <fmt/format.h>

#include "bindings/frames/frame_calls.hpp"

#include "bindings/time/time_classes.hpp"
#include "frames/epoch_values.hpp"

namespace tarvelo::bindings::frames {

double mjd_in(const time::ModifiedJulianDate& epoch, time::TimeSystem system) {
    return tarvelo::frames::float_mjd(py::value_or_raise(epoch.to_system(system)));
}

const char* flat_twin_doc(const char* list_name) {
    // Earlier strings stay in place as the deque grows, so each returned c_str stays valid.
    static std::deque<std::string> docs;
    return docs
        .emplace_back(fmt::format(
            "Flat columnar twin of `{}`; input and output are stride-3 float lists [x0, y0, z0, x1, ...].", list_name))
        .c_str();
}

}  // namespace tarvelo::bindings::frames
