// The TimeSpan class of the `time` submodule.
#include <cmath>

#include <fmt/format.h>

#include "bindings/time/duration_arg.hpp"

namespace tarvelo::py {
namespace {

using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// Returns the span by value, so each reader works on a copy.
TimeSpan self_value(PyObject* self) { return copy_of<TimeSpan>(self); }

// The fields are kept as passed: TimeSpan(1, -5) holds days 1 and nanoseconds -5.
TimeSpan create(std::int64_t days, std::int64_t nanoseconds) { return TimeSpan{days, nanoseconds}; }

// The float class methods scale to seconds with one multiplication; NaN gives the shared 0 s
// object that duration arguments recognise.
template <double Seconds>
PyObject* from_unit(PyObject*, double count) {
    // Seconds is a double template argument, so each class method is its own instance:
    // from_hours(1.5) computes 1.5 * 3600.0 = 5400.0 s. The NaN test is made on this scaled value.
    const double seconds = count * Seconds;
    // Py_NewRef hands back a new reference to the one shared object, keeping its identity for the
    // duration checks.
    if (std::isnan(seconds)) return Py_NewRef(not_a_number_span());
    return to_py(TimeSpan::from_seconds(seconds));
}

// Reader is a pointer to a const member function of TimeSpan, so each in_* method is one instance
// of read_out calling it on a copy.
template <double (TimeSpan::*Reader)() const>
double read_out(PyObject* self) {
    return (self_value(self).*Reader)();
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const TimeSpan s = self_value(self);
        return to_py(fmt::format("TimeSpan(days={}, nanoseconds={})", s.days, s.nanoseconds));
    });
}

PyObject* str(PyObject* self) {
    return guard([&] {
        const TimeSpan s = self_value(self);
        // The short form joins the raw fields: days 1 and nanoseconds 500 give "1d 500ns".
        return to_py(fmt::format("{}d {}ns", s.days, s.nanoseconds));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyObject* not_a_number_span() {
    using namespace TARVELO_FILE_LOCAL;
    // Made on first need under the interpreter lock and kept for the process.
    static PyObject* const span = to_py(TimeSpan::from_seconds(std::nan("")));
    // The object is never released, so its address stays the same for the life of the process.
    return span;
}

void refuse_not_a_number_span(PyObject* object, const char* name) {
    // The test is by identity: only this object is refused, and a span built separately through
    // the constructor is a different object and passes.
    if (object == not_a_number_span())
        raise(PyExc_ValueError, fmt::format("{} must be a number of seconds, got NaN", name));
}

PyTypeObject* ClassBinding<time::TimeSpan>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<TimeSpan>("tarvelo.time.TimeSpan",
                                   "A signed duration with nanosecond precision.\n\n"
                                   "Held as whole days and nanoseconds, stored exactly as given by the constructor.")
        .constructor<create>({req("days"), req("nanoseconds")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(str))
        .identity_hash()
        .def(class_method<"from_days", from_unit<86'400.0>>(
            {req("days")}, "Span of a number of days, rounded to the nearest nanosecond."))
        .def(class_method<"from_hours", from_unit<3'600.0>>(
            {req("hours")}, "Span of a number of hours, rounded to the nearest nanosecond."))
        .def(class_method<"from_minutes", from_unit<60.0>>(
            {req("minutes")}, "Span of a number of minutes, rounded to the nearest nanosecond."))
        .def(class_method<"from_seconds", from_unit<1.0>>(
            {req("seconds")},
            "Span of a number of seconds, rounded to the nearest nanosecond (halves "
            "away from zero); NaN gives the zero span, one shared object that the duration arguments of "
            "scheduling, coverage and planning calls refuse."))
        .def(method<"in_seconds", read_out<&TimeSpan::in_seconds>>({}, "The length in seconds."))
        .def(method<"in_minutes", read_out<&TimeSpan::in_minutes>>({}, "The length in minutes."))
        .def(method<"in_hours", read_out<&TimeSpan::in_hours>>({}, "The length in hours."))
        .def(method<"in_days", read_out<&TimeSpan::in_days>>({}, "The length in days."))
        .def(method<"in_centuries", read_out<&TimeSpan::in_centuries>>({}, "The length in Julian centuries."))
        .build();
}

}  // namespace tarvelo::py
