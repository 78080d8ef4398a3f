// The ModifiedJulianDate class of the `time` submodule.
#include <array>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "bindings/enums/enums.hpp"
#include "bindings/time/python_hash.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using time::ModifiedJulianDate;
using time::TimeSystem;

namespace TARVELO_FILE_LOCAL {

// Returns the epoch by value, so every function below works on a copy and never alters self.
ModifiedJulianDate self_value(PyObject* self) { return copy_of<ModifiedJulianDate>(self); }
PyObject* wrap_epoch(const ModifiedJulianDate& epoch) { return wrap<ModifiedJulianDate>(epoch); }

// ---- construction -------------------------------------------------------------------------

ModifiedJulianDate create(std::int64_t days, std::int64_t nanoseconds, TimeSystem time_system) {
    // The three arguments arrive already converted, in the order of the req("days"),
    // req("nanoseconds"), req("time_system") table given to the constructor in build().
    return ModifiedJulianDate::from_parts(days, nanoseconds, time_system);
}

// The datetime bridge: an aware or naive datetime, through its UTC ISO text.
PyObject* epoch_of_datetime(PyObject* dt) {
    // The datetime module, its datetime class and timezone.utc are looked up again on every call
    // rather than kept.
    Ref module = Ref::steal(PyImport_ImportModule("datetime"));
    Ref datetime_class = Ref::steal(PyObject_GetAttrString(module.get(), "datetime"));
    // PyObject_IsInstance returns -1 with an error already set, so that case rethrows the pending
    // error instead of raising a new TypeError.
    const int is_datetime = PyObject_IsInstance(dt, datetime_class.get());
    if (is_datetime < 0) throw PythonError{};
    if (!is_datetime) raise(PyExc_TypeError, "Expected datetime.datetime instance");
    Ref timezone = Ref::steal(PyObject_GetAttrString(module.get(), "timezone"));
    Ref utc = Ref::steal(PyObject_GetAttrString(timezone.get(), "utc"));
    // astimezone(utc) converts an aware datetime and first reads a naive one as local time, so
    // both kinds reach the same UTC text.
    Ref in_utc = Ref::steal(PyObject_CallMethod(dt, "astimezone", "O", utc.get()));
    Ref text = Ref::steal(PyObject_CallMethod(in_utc.get(), "isoformat", nullptr));
    // isoformat() of a UTC datetime ends in "+00:00" and carries a fractional part only when the
    // microseconds are nonzero.
    std::string iso = extract<std::string>(text.get());
    // from_iso takes "Z" as the UTC suffix, so the offset is rewritten: "…T12:30:00.250000+00:00"
    // becomes "…T12:30:00.250000Z". Each new search starts at the replaced position, which now
    // holds "Z".
    for (std::size_t at = iso.find("+00:00"); at != std::string::npos; at = iso.find("+00:00", at))
        iso.replace(at, 6, "Z");
    // value_or_raise turns a failed parse into a Python exception; a successful parse is wrapped
    // as a new Python epoch.
    return wrap_epoch(value_or_raise(ModifiedJulianDate::from_iso(iso)));
}

PyObject* now(PyObject*) {
    Ref module = Ref::steal(PyImport_ImportModule("datetime"));
    Ref datetime_class = Ref::steal(PyObject_GetAttrString(module.get(), "datetime"));
    Ref timezone = Ref::steal(PyObject_GetAttrString(module.get(), "timezone"));
    Ref utc = Ref::steal(PyObject_GetAttrString(timezone.get(), "utc"));
    // datetime.now(utc) gives an aware current time, which then takes the same ISO path as
    // from_datetime, so the epoch has only microsecond resolution.
    Ref current = Ref::steal(PyObject_CallMethod(datetime_class.get(), "now", "O", utc.get()));
    return epoch_of_datetime(current.get());
}

// ---- conversions and views ----------------------------------------------------------------

PyObject* to_datetime(PyObject* self) {
    const ModifiedJulianDate epoch = self_value(self);
    // Only UTC epochs are accepted, because the datetime is built with tzinfo utc directly from
    // the epoch's own calendar fields.
    if (epoch.time_system != TimeSystem::UTC) raise(PyExc_ValueError, "to_datetime() only supports UTC time system");
    const time::CalendarComponents c = epoch.to_calendar_components();
    Ref module = Ref::steal(PyImport_ImportModule("datetime"));
    Ref datetime_class = Ref::steal(PyObject_GetAttrString(module.get(), "datetime"));
    Ref timezone = Ref::steal(PyObject_GetAttrString(module.get(), "timezone"));
    Ref utc = Ref::steal(PyObject_GetAttrString(timezone.get(), "utc"));
    // "iiiLLLLO" passes year, month and day as int, hour through microsecond as long long, then
    // the utc object. nanosecond / 1000 truncates, e.g. 123456789 ns gives 123456 µs.
    return check(PyObject_CallFunction(datetime_class.get(), "iiiLLLLO", c.year, c.month, c.day,
                                       static_cast<long long>(c.hour), static_cast<long long>(c.minute),
                                       static_cast<long long>(c.second), static_cast<long long>(c.nanosecond / 1000),
                                       utc.get()));
}

// The core call returns an empty result when its UTC conversion cannot be done; that case becomes
// ValueError, and otherwise the pair (day of year, local solar time) is returned.
std::pair<double, double> doy_and_local_solar_time(PyObject* self, double longitude) {
    const auto result = self_value(self).doy_and_local_solar_time(longitude);
    if (!result) raise(PyExc_ValueError, "UTC conversion unavailable: required EOP tables are not loaded");
    return *result;
}

// ---- properties ---------------------------------------------------------------------------

PyObject* get_days(PyObject* self, void*) {
    // Each getter copies the epoch afresh and converts one field to a Python object.
    return guard([&] { return to_py(self_value(self).days); });
}
PyObject* get_nanoseconds(PyObject* self, void*) {
    return guard([&] { return to_py(self_value(self).nanoseconds); });
}
PyObject* get_time_system(PyObject* self, void*) {
    return guard([&] { return to_py(self_value(self).time_system); });
}
PyObject* get_greenwich_angle(PyObject* self, void*) {
    // The angle computation can fail, and value_or_raise raises that failure as a Python exception
    // from the attribute read.
    return guard([&] { return to_py(value_or_raise(self_value(self).greenwich_mean_sidereal_angle())); });
}

// ---- special methods ----------------------------------------------------------------------

PyObject* repr(PyObject* self) {
    return guard([&] {
        const ModifiedJulianDate e = self_value(self);
        // The repr shows the raw stored fields: days and nanoseconds as integers and the time
        // system as the quoted text of time::to_string.
        return to_py(fmt::format("ModifiedJulianDate(days={}, nanoseconds={}, time_system='{}')", e.days,
                                 e.nanoseconds, time::to_string(e.time_system)));
    });
}

PyObject* str(PyObject* self) {
    // str() gives the ISO text in the epoch's own time system, while repr() shows the stored
    // fields.
    return guard([&] { return to_py(self_value(self).to_iso()); });
}

PyObject* as_float(PyObject* self) {
    return guard([&] { return to_py(self_value(self).as_float()); });
}

Py_hash_t hash(PyObject* self) {
    // On failure -1 is returned, the value the interpreter reads as a failed hash.
    return guard_with<Py_hash_t>(-1, [&] {
        const ModifiedJulianDate e = self_value(self);
        // The 16 bytes are days and then nanoseconds, each little-endian in two's complement: days
        // = 1 gives 01 followed by seven zero bytes, and days = -1 gives eight 0xff bytes.
        // time_system does not enter the bytes.
        std::array<std::uint8_t, 16> bytes;
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(e.days) >> (8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(e.nanoseconds) >> (8 * i));
        }
        return siphash13_zero_key(bytes.data(), bytes.size());
    });
}

PyObject* compare(PyObject* a, PyObject* b, int op) {
    return guard([&]() -> PyObject* {
        // Mixed or foreign operands return NotImplemented, so the interpreter can try the
        // reflected comparison or fall back to identity for == and !=.
        if (!is_instance<ModifiedJulianDate>(a) || !is_instance<ModifiedJulianDate>(b)) Py_RETURN_NOTIMPLEMENTED;
        const ModifiedJulianDate x = self_value(a), y = self_value(b);
        bool result = false;
        // Equality and ordering come from the C++ operators of ModifiedJulianDate, applied to
        // copies of both operands.
        switch (op) {
            case Py_EQ: result = x == y; break;
            case Py_NE: result = x != y; break;
            case Py_LT: result = x < y; break;
            case Py_LE: result = x <= y; break;
            case Py_GT: result = x > y; break;
            case Py_GE: result = x >= y; break;
        }
        return to_py(result);
    });
}

PyObject* add(PyObject* a, PyObject* b) {
    return guard([&]() -> PyObject* {
        // Both operand orders are accepted, so span + epoch gives the same epoch as epoch + span.
        if (is_instance<ModifiedJulianDate>(a) && is_instance<time::TimeSpan>(b))
            return wrap_epoch(self_value(a).add_span(copy_of<time::TimeSpan>(b)));
        if (is_instance<ModifiedJulianDate>(b) && is_instance<time::TimeSpan>(a))
            return wrap_epoch(self_value(b).add_span(copy_of<time::TimeSpan>(a)));
        // Any other pair, epoch + epoch included, returns NotImplemented.
        Py_RETURN_NOTIMPLEMENTED;
    });
}

PyObject* subtract(PyObject* a, PyObject* b) {
    return guard([&]() -> PyObject* {
        // A non-epoch left operand returns NotImplemented, which lets the interpreter try the
        // right operand's reflected subtraction.
        if (!is_instance<ModifiedJulianDate>(a)) Py_RETURN_NOTIMPLEMENTED;
        if (is_instance<time::TimeSpan>(b)) return wrap_epoch(self_value(a).sub_span(copy_of<time::TimeSpan>(b)));
        // epoch - epoch yields a TimeSpan; sub() can fail, and value_or_raise raises that failure.
        if (is_instance<ModifiedJulianDate>(b))
            return wrap<time::TimeSpan>(value_or_raise(self_value(a).sub(self_value(b))));
        // Any other right operand raises TypeError here instead of returning NotImplemented, so a
        // reflected subtraction on that operand is never tried.
        raise(PyExc_TypeError, "unsupported operand type for -: expected TimeSpan or ModifiedJulianDate");
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<time::ModifiedJulianDate>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // The slots bind the special methods above, def() adds static and instance methods whose C++
    // parameter types drive argument conversion, and property() adds read-only attributes because
    // each setter is nullptr.
    return class_builder<ModifiedJulianDate>(
               "tarvelo.time.ModifiedJulianDate",
               "A high-precision epoch represented as a Modified Julian Date (MJD).\n\n"
               "MJD zero is 1858-11-17T00:00:00. The epoch holds whole days, nanoseconds of the day in\n"
               "[0, 86400000000000) and its TimeSystem; nanoseconds outside one day are carried into the\n"
               "days, which saturate at +-106751991167300.")
        .constructor<create>({req("days"), req("nanoseconds"), req("time_system")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(str))
        .slot(Py_tp_hash, reinterpret_cast<void*>(hash))
        .slot(Py_tp_richcompare, reinterpret_cast<void*>(compare))
        .slot(Py_nb_float, reinterpret_cast<void*>(as_float))
        .slot(Py_nb_add, reinterpret_cast<void*>(add))
        .slot(Py_nb_subtract, reinterpret_cast<void*>(subtract))
        .def(static_method<"from_float", ModifiedJulianDate::from_float>(
            {req("mjd"), req("time_system")},
            "Epoch from a fractional MJD, rounded to the nearest nanosecond; NaN gives day 0 and infinities saturate."))
        .def(static_method<"from_ds50", ModifiedJulianDate::from_ds50>(
            {req("ds50"), req("time_system")}, "Epoch from days since 1950-01-00.0 (MJD 33281)."))
        .def(static_method<"from_gps_seconds", ModifiedJulianDate::from_gps_seconds>(
            {req("gps_seconds")},
            "GPS epoch from seconds since 1980-01-06T00:00:00 (GPS time, no leap-second correction)."))
        .def(static_method<"from_year_doy", ModifiedJulianDate::from_year_doy>(
            {req("year"), req("day_of_year"), req("time_system")},
            "Epoch from a year and a 1-based fractional day of year."))
        .def(static_method<"from_calendar_components", ModifiedJulianDate::from_calendar_components>(
            {req("components"), req("time_system")},
            "Epoch from CalendarComponents; time-of-day overflow (a leap second 60 included) carries into the next "
            "day."))
        .def(static_method<"from_iso", [](std::string iso) { return ModifiedJulianDate::from_iso(iso); }>(
            {req("iso")},
            "Parses \"YYYY-MM-DDTHH:MM:SS[.fffffffff]\" followed by \"Z\" (UTC), a blank and UTC, TAI, TT, UT1, TDB "
            "or GPS, or nothing (UTC)."))
        .def(static_method<"from_datetime", [](PyObject*, const Args& a) { return epoch_of_datetime(a[0]); }>(
            {req("dt")}, "UTC epoch of a datetime.datetime (a naive one is read as local time)."))
        .def(static_method<"now", now>({}, "The current UTC epoch (microsecond resolution)."))
        .def(method<"to_system", [](PyObject* self, TimeSystem target) { return self_value(self).to_system(target); }>(
            {req("time_system")},
            "The same instant in another time system; raises ValueError when a leap-second or Earth-orientation "
            "table it needs is missing or does not cover the epoch."))
        .def(method<"to_tdb", [](PyObject* self) { return self_value(self).to_system(TimeSystem::TDB); }>(
            {}, "The same instant in TDB."))
        .def(method<"to_iso", [](PyObject* self) { return self_value(self).to_iso(); }>(
            {}, "ISO 8601 text in the epoch's own time system."))
        .def(method<"to_datetime", to_datetime>({},
                                                "UTC-aware datetime.datetime of a UTC epoch (microseconds truncated)."))
        .def(method<"to_calendar_components", [](PyObject* self) { return self_value(self).to_calendar_components(); }>(
            {}, "Calendar fields in the epoch's own time system."))
        .def(method<"to_yydoy", [](PyObject* self) { return self_value(self).to_yydoy(); }>(
            {}, "(two-digit year, fractional day of year)."))
        .def(method<"as_julian_date", [](PyObject* self) { return self_value(self).as_julian_date(); }>(
            {}, "Julian date in the epoch's own system."))
        .def(method<"as_julian_centuries_past_j2000",
                    [](PyObject* self) { return self_value(self).as_julian_centuries_past_j2000(); }>(
            {}, "Julian centuries since J2000.0 in the epoch's own system."))
        .def(method<"doy_and_local_solar_time", doy_and_local_solar_time>(
            {req("longitude")},
            "(fractional day of year of the UTC epoch, local solar time in hours [0, 24)) at a longitude in degrees."))
        .property("days", get_days, nullptr, "Whole days since MJD 0.")
        .property("nanoseconds", get_nanoseconds, nullptr, "Nanoseconds of the day.")
        .property("time_system", get_time_system, nullptr, "The epoch's TimeSystem.")
        .property("greenwich_angle", get_greenwich_angle, nullptr,
                  "Greenwich mean sidereal angle (IAU 1982) of the UT1 instant [rad, 0..2pi).")
        .build();
}

}  // namespace tarvelo::py
