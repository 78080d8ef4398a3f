// The CalendarComponents class of the `time` submodule.
#include <fmt/format.h>

#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"

namespace tarvelo::py {
namespace {

using time::CalendarComponents;

PyObject* create(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
        static const Signature signature("CalendarComponents", {req("year"), req("month"), req("day"), opt("hour", "0"),
                                                                opt("minute", "0"), opt("second", "0"), opt("nanosecond", "0")});
        const auto a = parse_call(signature, args, kwargs);
        CalendarComponents c;
        c.year = a.get<std::int32_t>(0);
        c.month = a.get<std::int32_t>(1);
        c.day = a.get<std::int32_t>(2);
        c.hour = a.get_or<std::int64_t>(3, 0);
        c.minute = a.get_or<std::int64_t>(4, 0);
        c.second = a.get_or<std::int64_t>(5, 0);
        c.nanosecond = a.get_or<std::int64_t>(6, 0);
        return wrap(c);
    });
}

template <auto Field>
PyObject* get(PyObject* self, void*) {
    return guard([&] { return to_py(copy_of<CalendarComponents>(self).*Field); });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const CalendarComponents c = copy_of<CalendarComponents>(self);
        return to_py(fmt::format("CalendarComponents({:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09})", c.year, c.month,
                                 c.day, c.hour, c.minute, c.second, c.nanosecond));
    });
}

}  // namespace

PyTypeObject* ClassBinding<time::CalendarComponents>::build() {
    return class_builder<CalendarComponents>(
               "tarvelo.time.CalendarComponents",
               "CalendarComponents(year, month, day, hour=0, minute=0, second=0, nanosecond=0)\n--\n\n"
               "Broken-down Gregorian calendar fields (second 60 during a positive leap second).\n\n"
               "No field is range-checked; ModifiedJulianDate.from_calendar_components folds any overflow of\n"
               "the time-of-day fields into the day count.")
        .slot(Py_tp_new, reinterpret_cast<void*>(create))
        .slot(Py_tp_repr, reinterpret_cast<void*>(repr))
        .identity_hash()
        .property("year", get<&CalendarComponents::year>, nullptr, "Gregorian calendar year.")
        .property("month", get<&CalendarComponents::month>, nullptr, "Month, 1..=12.")
        .property("day", get<&CalendarComponents::day>, nullptr, "Day of the month, 1..=31.")
        .property("hour", get<&CalendarComponents::hour>, nullptr, "Hour, 0..=23.")
        .property("minute", get<&CalendarComponents::minute>, nullptr, "Minute, 0..=59.")
        .property("second", get<&CalendarComponents::second>, nullptr, "Second, 0..=60.")
        .property("nanosecond", get<&CalendarComponents::nanosecond>, nullptr, "Nanosecond, 0..=999999999.")
        .build();
}

}  // namespace tarvelo::py
