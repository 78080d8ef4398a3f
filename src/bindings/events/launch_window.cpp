// LaunchWindow: checked when built; its epoch grid by priority.
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/events/launch_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using events::LaunchWindow;

namespace TARVELO_FILE_LOCAL {

// The start and end epochs pass straight to LaunchWindow::make. The window check lives there, and
// its LaunchWindowError is returned in the expected rather than thrown here.
std::expected<LaunchWindow, events::LaunchWindowError> make_window(time::ModifiedJulianDate start,
                                                                    time::ModifiedJulianDate end) {
    return LaunchWindow::make(start, end);
}

// This exposes the core's duration in seconds as a read-only derived property.
double duration(const LaunchWindow& w) { return w.duration_seconds(); }

// The window is read from self and the core builds the grid. Per the docstring, Precision,
// Balanced and Speed give 9, 5 and 3 epochs, and an empty window gives start alone.
std::vector<time::ModifiedJulianDate> epochs(PyObject* self, PerformancePriority priority) {
    return copy_of<LaunchWindow>(self).epochs(priority);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<LaunchWindow>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using W = LaunchWindow;
    // The hash is by identity. The window's bounds can only be set through the checked
    // constructor, because start and end have no setters.
    return class_builder<W>("tarvelo.events.LaunchWindow",
                            "An inclusive span [start, end] of liftoff epochs and its epoch grid by priority.")
        .constructor<make_window>({req("start"), req("end")})
        .identity_hash()
        .property("start", field_getter<W, &W::start>, nullptr, "Earliest liftoff epoch.")
        .property("end", field_getter<W, &W::end>, nullptr, "Latest liftoff epoch.")
        .property("duration_seconds", derived_getter<W, duration>, nullptr, "end - start (s).")
        .def(method<"epochs", epochs>({req("priority")},
                                      "The liftoff epochs, earliest first: 9, 5 or 3 (Precision, Balanced, Speed) "
                                      "evenly over the window, or start alone for an empty window."))
        .build();
}

}  // namespace tarvelo::py
