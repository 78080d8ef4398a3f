// The TimeSpan class of the `time` submodule.
#include <fmt/format.h>

#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"

namespace tarvelo::py {
namespace {

using time::TimeSpan;

TimeSpan self_value(PyObject* self) { return copy_of<TimeSpan>(self); }

PyObject* create(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("TimeSpan", {req("days"), req("nanoseconds")});
        const auto a = parse_call(signature, args, kwargs);
        const auto days = a.get<std::int64_t>(0);
        return wrap(TimeSpan{days, a.get<std::int64_t>(1)});
    });
}

// The float class methods scale to seconds with one multiplication.
template <double Seconds>
PyObject* from_unit(const char* name, const char* parameter, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) {
    return guard([&] {
        const Signature signature(name, {req(parameter)});
        const auto a = parse(signature, args, nargs, kwnames);
        return wrap(TimeSpan::from_seconds(a.get<double>(0) * Seconds));
    });
}

PyObject* from_days(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return from_unit<86'400.0>("from_days", "days", args, nargs, kwnames);
}
PyObject* from_hours(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return from_unit<3'600.0>("from_hours", "hours", args, nargs, kwnames);
}
PyObject* from_minutes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return from_unit<60.0>("from_minutes", "minutes", args, nargs, kwnames);
}
PyObject* from_seconds(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return from_unit<1.0>("from_seconds", "seconds", args, nargs, kwnames);
}

template <double (TimeSpan::*Reader)() const>
PyObject* read_out(PyObject* self, PyObject*) {
    return guard([&] { return to_py((self_value(self).*Reader)()); });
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
        return to_py(fmt::format("{}d {}ns", s.days, s.nanoseconds));
    });
}

}  // namespace

PyTypeObject* ClassBinding<time::TimeSpan>::build() {
    return class_builder<TimeSpan>("tarvelo.time.TimeSpan",
                                   "TimeSpan(days, nanoseconds)\n--\n\n"
                                   "A signed duration with nanosecond precision.\n\n"
                                   "Held as whole days and nanoseconds, stored exactly as given by the constructor.")
        .slot(Py_tp_new, reinterpret_cast<void*>(create))
        .slot(Py_tp_repr, reinterpret_cast<void*>(repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(str))
        .identity_hash()
        .class_method("from_days", from_days,
                      "from_days(days)\n--\n\nSpan of a number of days, rounded to the nearest nanosecond.")
        .class_method("from_hours", from_hours,
                      "from_hours(hours)\n--\n\nSpan of a number of hours, rounded to the nearest nanosecond.")
        .class_method("from_minutes", from_minutes,
                      "from_minutes(minutes)\n--\n\nSpan of a number of minutes, rounded to the nearest nanosecond.")
        .class_method("from_seconds", from_seconds,
                      "from_seconds(seconds)\n--\n\nSpan of a number of seconds, rounded to the nearest nanosecond "
                      "(halves away from zero); NaN gives the zero span.")
        .noargs("in_seconds", read_out<&TimeSpan::in_seconds>, "in_seconds($self)\n--\n\nThe length in seconds.")
        .noargs("in_minutes", read_out<&TimeSpan::in_minutes>, "in_minutes($self)\n--\n\nThe length in minutes.")
        .noargs("in_hours", read_out<&TimeSpan::in_hours>, "in_hours($self)\n--\n\nThe length in hours.")
        .noargs("in_days", read_out<&TimeSpan::in_days>, "in_days($self)\n--\n\nThe length in days.")
        .noargs("in_centuries", read_out<&TimeSpan::in_centuries>,
                "in_centuries($self)\n--\n\nThe length in Julian centuries.")
        .build();
}

}  // namespace tarvelo::py
