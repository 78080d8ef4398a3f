// RPOWindow and the window, crossing and permission scans; the sign scans release the
// interpreter lock and stop on Ctrl-C.
#include <fmt/format.h>

#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/python_hash.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"
#include "common/float_text.hpp"
#include "propagation/rpo/windows/axis_crossings.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"

namespace tarvelo::py {
namespace {

using propagation::AxisComponent;
using propagation::RPOConstraints;
using propagation::RPOWindow;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// The epochs are stored in the order given, with no check that the start precedes the end.
RPOWindow make_window(ModifiedJulianDate start_epoch, ModifiedJulianDate end_epoch) { return {start_epoch, end_epoch}; }
ModifiedJulianDate window_start(const RPOWindow& w) { return w.start_epoch; }
ModifiedJulianDate window_end(const RPOWindow& w) { return w.end_epoch; }
// Computes end minus start. sub returns a result that value_or_raise unwraps, so a failed
// subtraction reaches Python as a raised error, not as a value.
TimeSpan duration(const RPOWindow& w) { return value_or_raise(w.end_epoch.sub(w.start_epoch)); }
std::string window_repr(const RPOWindow& w) {
    // Only the length in seconds is printed. Two windows of equal length at different epochs have
    // the same repr.
    return fmt::format("RPOWindow(duration={} s)", text::plain(duration(w).in_seconds()));
}

// Writes the value least significant byte first, whatever the host byte order. For example, 258
// gives out[0]=2, out[1]=1 and zeros after. A negative value is reinterpreted as unsigned first,
// so -1 gives eight bytes of 0xFF.
void put(std::uint8_t* out, std::int64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}
// SipHash-1-3 over days, nanoseconds and the time-system code of both epochs (34 bytes).
Py_hash_t window_hash(PyObject* self) {
    // If the body fails, -1 is returned, which CPython reads from tp_hash as an error signal.
    return guard_with<Py_hash_t>(-1, [&] {
        const RPOWindow w = copy_of<RPOWindow>(self);
        // Layout: start days (8 bytes), start nanoseconds (8), start time system (1), then the
        // same three fields for the end. 8+8+1+8+8+1 = 34.
        std::uint8_t bytes[34];
        put(bytes, w.start_epoch.days);
        put(bytes + 8, w.start_epoch.nanoseconds);
        // Only the low byte of the time-system value goes into the hash input.
        bytes[16] = static_cast<std::uint8_t>(w.start_epoch.time_system);
        put(bytes + 17, w.end_epoch.days);
        put(bytes + 25, w.end_epoch.nanoseconds);
        bytes[33] = static_cast<std::uint8_t>(w.end_epoch.time_system);
        const Py_hash_t h = siphash13_zero_key(bytes, sizeof bytes);
        // CPython reserves -1 as the hash error signal, so a real hash of -1 is reported as -2.
        return h == -1 ? Py_hash_t{-2} : h;
    });
}

// trajectory.with passes whichever trajectory kind the argument holds as a RelativeTrajectory.
// This scan does not go through sign_scan, so it gets neither the check_scan_size bound nor the
// interruptible wrapper.
std::vector<RPOWindow> find_windows(TrajectoryArg trajectory, EphemerisHandle chief, RPOConstraints constraints,
                                    Duration step) {
    return trajectory.with([&](const propagation::RelativeTrajectory& t) {
        return propagation::find_condition_windows(t, *chief.table, constraints, step);
    });
}

// A sign scan, bounded by the grid bound, run without the interpreter lock and stopped by Ctrl-C.
template <typename Scan>
auto sign_scan(const char* label, const TrajectoryArg& trajectory, const TimeSpan& step, Scan&& scan) {
    return trajectory.with([&](const propagation::RelativeTrajectory& t) {
        // The grid size is checked before the scan starts, so an oversized step count raises
        // before interruptible is entered.
        value_or_raise(propagation::check_scan_size(t, step));
        return bindings::interruptible(label, [&] { return scan(t); });
    });
}

template <AxisComponent C>
std::vector<ModifiedJulianDate> crossings(TrajectoryArg trajectory, Duration step) {
    // The label is the Python name of the calling function. RADIAL maps to the v-bar name and any
    // other component to the r-bar name, matching how the functions are registered in
    // add_window_functions.
    const char* label = C == AxisComponent::RADIAL ? "find_v_bar_crossings" : "find_r_bar_crossings";
    return sign_scan(label, trajectory, step, [&](const propagation::RelativeTrajectory& t) {
        return propagation::find_axis_crossings(t, C, step);
    });
}

template <AxisComponent C>
bool requires_permission(TrajectoryArg trajectory, Duration step) {
    const char* label = C == AxisComponent::RADIAL ? "requires_v_bar_crossing_permission"
                                                   : "requires_r_bar_crossing_permission";
    return sign_scan(label, trajectory, step, [&](const propagation::RelativeTrajectory& t) {
        return propagation::requires_crossing_permission(t, C, step);
    });
}

// One line of the TypeError message, naming the rejected object's type and the class that variant
// expects.
std::string variant_failure(PyObject* object, const char* class_name) {
    return fmt::format("TypeError: '{}' object cannot be converted to '{}'", type_name(object), class_name);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Accepts an instance of either trajectory class and keeps a borrowed reference to the object
// itself, not a copy of its value. Anything else raises TypeError, with one line explaining each
// variant that failed.
TrajectoryArg Converter<TrajectoryArg>::from(PyObject* object) {
    using namespace TARVELO_FILE_LOCAL;
    if (is_instance<propagation::ClosedFormTrajectory>(object) || is_instance<PropagatedTrajectoryRecord>(object))
        return TrajectoryArg{Ref::borrow(object)};
    raise(PyExc_TypeError,
          fmt::format("failed to extract enum TrajectoryArg ('ClosedForm | Propagated')\n"
                      "- variant ClosedForm (ClosedForm): {}\n- variant Propagated (Propagated): {}",
                      variant_failure(object, "ClosedFormTrajectory"), variant_failure(object, "PropagatedTrajectory")));
}

// Equality comes from value_compare, hashing from window_hash, and repr and str share the same
// duration text.
PyTypeObject* ClassBinding<RPOWindow>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using W = RPOWindow;
    return class_builder<W>("tarvelo.propagation.RPOWindow",
                            "A span of a relative trajectory in which every gate of one set holds, closed at both "
                            "ends. Built as given: an end before the start has a negative duration.")
        .constructor<make_window>({req("start_epoch"), req("end_epoch")})
        .property("start_epoch", derived_getter<W, window_start>, nullptr, "First epoch at which every gate holds.")
        .property("end_epoch", derived_getter<W, window_end>, nullptr, "Last epoch at which every gate holds.")
        .property("duration", derived_getter<W, duration>, nullptr, "end_epoch - start_epoch (TimeSpan).")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<W>))
        .slot(Py_tp_hash, slot_fn(&window_hash))
        .slot(Py_tp_repr, slot_fn(&value_text<W, window_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<W, window_repr>))
        .build();
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {

void add_window_functions(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    using py::req;
    // The table is static because CPython keeps pointers to PyMethodDef entries for the life of
    // each function object. The all-null entry at the end stops the loop that follows.
    static PyMethodDef defs[] = {
        py::function<"find_condition_windows", find_windows>(
            {req("trajectory"), req("chief"), req("constraints"), req("step")},
            "The spans in which every gate of constraints holds, ascending; none when the trajectory crosses or "
            "occupies an axis the set forbids. The step must be finer than the shortest gate excursion."),
        py::function<"find_v_bar_crossings", crossings<propagation::AxisComponent::RADIAL>>(
            {req("trajectory"), req("step")}, "Epochs at which the radial component changes sign, ascending. ValueError when the step takes more "
            "than 4194304 samples. Releases the interpreter lock and stops on Ctrl-C."),
        py::function<"find_r_bar_crossings", crossings<propagation::AxisComponent::IN_TRACK>>(
            {req("trajectory"), req("step")}, "Epochs at which the in-track component changes sign, ascending. ValueError when the step takes more "
            "than 4194304 samples. Releases the interpreter lock and stops on Ctrl-C."),
        py::function<"requires_v_bar_crossing_permission", requires_permission<propagation::AxisComponent::RADIAL>>(
            {req("trajectory"), req("step")},
            "False only when the radial component keeps one strict sign at every sample. Bounded, lock-free and "
            "interruptible as find_v_bar_crossings."),
        py::function<"requires_r_bar_crossing_permission",
                     requires_permission<propagation::AxisComponent::IN_TRACK>>(
            {req("trajectory"), req("step")},
            "False only when the in-track component keeps one strict sign at every sample. Bounded, lock-free and "
            "interruptible as find_r_bar_crossings."),
        {nullptr, nullptr, 0, nullptr}};
    // Walks the table until it reaches the sentinel entry, whose ml_name is null.
    for (PyMethodDef* def = defs; def->ml_name; ++def) py::add_function(module, def);
}

}  // namespace tarvelo::bindings
