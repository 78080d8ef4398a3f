// The CalendarComponents class of the `time` submodule.
#include <fmt/format.h>

#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using time::CalendarComponents;

namespace TARVELO_FILE_LOCAL {

CalendarComponents create(std::int32_t year, std::int32_t month, std::int32_t day, std::int64_t hour,
                          std::int64_t minute, std::int64_t second, std::int64_t nanosecond) {
    // Copies every argument as given with no checks, so values such as month 13 or second 75 are
    // stored unchanged.
    CalendarComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    c.nanosecond = nanosecond;
    return c;
}

// One getter is instantiated per field through its member pointer. Each call copies the whole
// value and reads that one field.
template <auto Field>
PyObject* get(PyObject* self, void*) {
    return guard([&] { return to_py(copy_of<CalendarComponents>(self).*Field); });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const CalendarComponents c = copy_of<CalendarComponents>(self);
        // The widths are minimums: the year pads to 4 digits, the nanosecond to 9 and the others
        // to 2. A nanosecond of 5 shows as ".000000005", while a year of 12345 or an out-of-range
        // field prints in full rather than being cut.
        return to_py(fmt::format("CalendarComponents({:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09})", c.year, c.month,
                                 c.day, c.hour, c.minute, c.second, c.nanosecond));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<time::CalendarComponents>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // Hour, minute, second and nanosecond default to 0, so CalendarComponents(year, month, day) is
    // midnight of that day.
    return class_builder<CalendarComponents>(
               "tarvelo.time.CalendarComponents",
               "Broken-down Gregorian calendar fields (second 60 during a positive leap second).\n\n"
               "No field is range-checked; ModifiedJulianDate.from_calendar_components folds any overflow of\n"
               "the time-of-day fields into the day count.")
        .constructor<create>({req("year"), req("month"), req("day"), opt("hour", "0"), opt("minute", "0"),
                              opt("second", "0"), opt("nanosecond", "0")})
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
