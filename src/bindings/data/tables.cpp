// Read access to the process-wide Earth-orientation and space-weather tables.
#include "bindings/data/tables.hpp"

#include <fmt/format.h>

#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"
#include "eop/finals.hpp"
#include "eop/space_weather.hpp"

namespace tarvelo::bindings {

// The record and accessor types that the classes wrap.
struct Finals1980Fields {
    // Wrapping the same FinalsValues in two distinct types gives the 1980 and 2000A tables
    // separate Python classes, so the nutation fields can carry different property names over one
    // layout.
    eop::FinalsValues values;
};
struct Finals2000Fields {
    eop::FinalsValues values;
};
// The accessors hold no state; their methods read the process-wide tables.
struct Finals1980Accessor {};
struct Finals2000Accessor {};
struct SpaceWeatherAccessor {};
// Carries no data; its Python type holds the accessor instances as class attributes.
struct TarVeloData {};

}  // namespace tarvelo::bindings

namespace tarvelo::py {

template <> struct ClassBinding<bindings::Finals1980Fields> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::Finals2000Fields> { static PyTypeObject* build(); };
template <> struct ClassBinding<eop::SpaceWeatherValues> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::Finals1980Accessor> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::Finals2000Accessor> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::SpaceWeatherAccessor> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::TarVeloData> { static PyTypeObject* build(); };

namespace {

using bindings::Finals1980Fields;
using bindings::Finals2000Fields;
using eop::FinalsValues;
using eop::SpaceWeatherValues;

namespace TARVELO_FILE_LOCAL {

// The fractional UTC MJD of an epoch.
double utc_mjd_of(const time::ModifiedJulianDate& epoch) {
    // A failed conversion to UTC raises through value_or_raise; as_float gives the fractional day
    // number.
    return value_or_raise(epoch.to_system(time::TimeSystem::UTC)).as_float();
}

// self is unused because the accessor has no state. The epoch is converted before the table is
// fetched, so an unconvertible epoch fails without touching the table; a failure either to get the
// table or to read the row raises.
template <typename Fields, typename Table>
Fields finals_at(PyObject*, time::ModifiedJulianDate epoch) {
    const double mjd = utc_mjd_of(epoch);
    const auto table = value_or_raise(Table::table());
    return Fields{value_or_raise(table->at_mjd(true, mjd))};
}

// The return type is deduced from SpaceWeather::at_mjd and left to the method binding to convert.
auto space_weather_at(PyObject*, time::ModifiedJulianDate epoch) {
    return eop::SpaceWeather::at_mjd(utc_mjd_of(epoch));
}

// Text must be a pointer to static-storage characters to be a template argument, which is why the
// repr strings below are namespace-scope arrays.
template <const char* Text>
PyObject* fixed_repr(PyObject*) {
    return guard([] { return to_py(std::string(Text)); });
}

// ---- finals records -----------------------------------------------------------------------

template <typename Fields, double FinalsValues::*Field, bool Seconds = false>
PyObject* finals_get(PyObject* self, void*) {
    return guard([&] {
        // The record is copied out of the Python object, so no borrow is held while the value is
        // converted.
        const double value = copy_of<Fields>(self).values.*Field;
        return to_py(Seconds ? value * 1e-9 : value);
    });
}

template <typename Fields>
PyObject* finals_repr(PyObject* self) {
    return guard([&] {
        const FinalsValues v = copy_of<Fields>(self).values;
        // ut1_utc is scaled the same way as its getter and printed to 7 decimals, e.g. 123456789
        // becomes 0.1234568 s; the polar values print as stored, to 6 decimals.
        return to_py(fmt::format("{}(ut1_utc={:.7f} s, polar_x={:.6f} rad, polar_y={:.6f} rad)", class_name<Fields>(),
                                 v.ut1_utc * 1e-9, v.polar_x, v.polar_y));
    });
}

template <typename Fields>
TypeBuilder& finals_common(TypeBuilder& builder) {
    // Takes the builder by reference and returns it, so each class adds its own nutation
    // properties after these shared ones.
    return builder.slot(Py_tp_repr, reinterpret_cast<void*>(finals_repr<Fields>))
        .property("ut1_utc", finals_get<Fields, &FinalsValues::ut1_utc, true>, nullptr, "UT1 - UTC [s].")
        .property("ut1_utc_error", finals_get<Fields, &FinalsValues::ut1_utc_error>, nullptr,
                  "Formal error of UT1 - UTC [s].")
        .property("polar_x", finals_get<Fields, &FinalsValues::polar_x>, nullptr, "Polar motion x [rad].")
        .property("polar_x_error", finals_get<Fields, &FinalsValues::polar_x_error>, nullptr,
                  "Error of polar motion x [arcsec].")
        .property("polar_y", finals_get<Fields, &FinalsValues::polar_y>, nullptr, "Polar motion y [rad].")
        .property("polar_y_error", finals_get<Fields, &FinalsValues::polar_y_error>, nullptr,
                  "Error of polar motion y [arcsec].");
}

// ---- space-weather record -----------------------------------------------------------------

template <auto Read>
PyObject* weather_get(PyObject* self, void*) {
    // Read is a lambda given as a non-type template argument, so each field gets its own getter
    // function from this one template.
    return guard([&] { return to_py(Read(copy_of<SpaceWeatherValues>(self))); });
}

PyObject* weather_repr(PyObject* self) {
    return guard([&] {
        const SpaceWeatherValues v = copy_of<SpaceWeatherValues>(self);
        // Values print with one decimal, e.g. an f107 of 150.34 shows as 150.3 SFU.
        return to_py(fmt::format("SpaceWeatherFields(f107={:.1f} SFU, ap_avg={:.1f}, kp_sum={:.1f})", v.f107, v.ap_avg,
                                 v.kp_sum));
    });
}

// These arrays serve as template arguments for fixed_repr.
constexpr char FINALS1980_REPR[] = "Finals1980(<IERS IAU 1980 EOP table>)";
constexpr char FINALS2000_REPR[] = "Finals2000(<IERS IAU 2000A EOP table>)";
constexpr char SPACE_WEATHER_REPR[] = "SpaceWeather(<Celestrak space-weather table>)";
constexpr const char* EOP_AT_DOC =
    "Interpolate the EOP record at an epoch.\n\n"
    "The epoch (any time system) is converted to UTC; a whole UTC day returns that day's row,\n"
    "other epochs a 4-point Lagrange interpolation. Raises ValueError when the table cannot be\n"
    "loaded or does not cover the epoch.";

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<Finals1980Fields>::build() {
    using namespace TARVELO_FILE_LOCAL;
    TypeBuilder builder = class_builder<Finals1980Fields>(
        "tarvelo.data.Finals1980Fields",
        "Earth-orientation values of the IERS IAU 1980 table at one epoch (read-only).\n\n"
        "Errors keep the units of the table file; a column blank in the file reads as NaN.");
    // nutation_1 and nutation_2 are exposed as delta_psi and delta_epsilon for the 1980 table.
    return finals_common<Finals1980Fields>(builder)
        .property("delta_psi", finals_get<Finals1980Fields, &FinalsValues::nutation_1>, nullptr,
                  "Nutation correction delta psi [rad].")
        .property("delta_psi_error", finals_get<Finals1980Fields, &FinalsValues::nutation_1_error>, nullptr,
                  "Error of delta psi [mas].")
        .property("delta_epsilon", finals_get<Finals1980Fields, &FinalsValues::nutation_2>, nullptr,
                  "Nutation correction delta epsilon [rad].")
        .property("delta_epsilon_error", finals_get<Finals1980Fields, &FinalsValues::nutation_2_error>, nullptr,
                  "Error of delta epsilon [mas].")
        .build();
}

PyTypeObject* ClassBinding<Finals2000Fields>::build() {
    using namespace TARVELO_FILE_LOCAL;
    TypeBuilder builder = class_builder<Finals2000Fields>(
        "tarvelo.data.Finals2000Fields",
        "Earth-orientation values of the IERS IAU 2000A table at one epoch (read-only).\n\n"
        "Errors keep the units of the table file; a column blank in the file reads as NaN.");
    // The same two fields are exposed as dx and dy for the 2000A table.
    return finals_common<Finals2000Fields>(builder)
        .property("dx", finals_get<Finals2000Fields, &FinalsValues::nutation_1>, nullptr,
                  "Celestial pole offset dX [rad].")
        .property("dx_error", finals_get<Finals2000Fields, &FinalsValues::nutation_1_error>, nullptr,
                  "Error of dX [mas].")
        .property("dy", finals_get<Finals2000Fields, &FinalsValues::nutation_2>, nullptr,
                  "Celestial pole offset dY [rad].")
        .property("dy_error", finals_get<Finals2000Fields, &FinalsValues::nutation_2_error>, nullptr,
                  "Error of dY [mas].")
        .build();
}

PyTypeObject* ClassBinding<SpaceWeatherValues>::build() {
    using namespace TARVELO_FILE_LOCAL;
    TypeBuilder builder = class_builder<SpaceWeatherValues>(
        "tarvelo.data.SpaceWeatherFields",
        "Daily space-weather values at one epoch (read-only); a column blank in the file reads as NaN.");
    // The builder is held in a variable and extended in separate statements, finished by the build
    // call below.
    builder.slot(Py_tp_repr, reinterpret_cast<void*>(weather_repr))
        .property("ap_avg", weather_get<[](const SpaceWeatherValues& v) { return v.ap_avg; }>, nullptr,
                  "Daily mean Ap.");
    // The eight 3-hour Ap values map to ap[0] through ap[7] in order of UTC time.
    builder.property("ap1", weather_get<[](const SpaceWeatherValues& v) { return v.ap[0]; }>, nullptr, "Ap, 00-03 UT.")
        .property("ap2", weather_get<[](const SpaceWeatherValues& v) { return v.ap[1]; }>, nullptr, "Ap, 03-06 UT.")
        .property("ap3", weather_get<[](const SpaceWeatherValues& v) { return v.ap[2]; }>, nullptr, "Ap, 06-09 UT.")
        .property("ap4", weather_get<[](const SpaceWeatherValues& v) { return v.ap[3]; }>, nullptr, "Ap, 09-12 UT.")
        .property("ap5", weather_get<[](const SpaceWeatherValues& v) { return v.ap[4]; }>, nullptr, "Ap, 12-15 UT.")
        .property("ap6", weather_get<[](const SpaceWeatherValues& v) { return v.ap[5]; }>, nullptr, "Ap, 15-18 UT.")
        .property("ap7", weather_get<[](const SpaceWeatherValues& v) { return v.ap[6]; }>, nullptr, "Ap, 18-21 UT.")
        .property("ap8", weather_get<[](const SpaceWeatherValues& v) { return v.ap[7]; }>, nullptr, "Ap, 21-24 UT.")
        .property("f107", weather_get<[](const SpaceWeatherValues& v) { return v.f107; }>, nullptr,
                  "F10.7 adjusted to 1 AU [SFU].")
        .property("f107a", weather_get<[](const SpaceWeatherValues& v) { return v.f107_centred81; }>, nullptr,
                  "81-day centred average of F10.7 [SFU].")
        .property("kp_sum", weather_get<[](const SpaceWeatherValues& v) { return v.kp_sum; }>, nullptr,
                  "Sum of the eight 3-hourly Kp.")
        .def(method<"ap_for_utc_hour", [](PyObject* self, double hour) {
            // Works on a copied record; the bin choice itself is left to ap_for_utc_hour.
            return copy_of<SpaceWeatherValues>(self).ap_for_utc_hour(hour);
        }>({req("utc_hour")}, "The 3-hourly Ap of the bin that holds a UTC hour (taken modulo 24)."));
    return builder.build();
}

PyTypeObject* ClassBinding<bindings::Finals1980Accessor>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<bindings::Finals1980Accessor>("tarvelo.data.Finals1980",
                                                       "Accessor of the process-wide IERS IAU 1980 finals table.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(fixed_repr<FINALS1980_REPR>))
        .def(method<"at", finals_at<Finals1980Fields, eop::Finals1980>>({req("epoch")}, EOP_AT_DOC))
        .build();
}

PyTypeObject* ClassBinding<bindings::Finals2000Accessor>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<bindings::Finals2000Accessor>("tarvelo.data.Finals2000",
                                                       "Accessor of the process-wide IERS IAU 2000A finals table.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(fixed_repr<FINALS2000_REPR>))
        .def(method<"at", finals_at<Finals2000Fields, eop::Finals2000>>({req("epoch")}, EOP_AT_DOC))
        .build();
}

PyTypeObject* ClassBinding<bindings::SpaceWeatherAccessor>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<bindings::SpaceWeatherAccessor>("tarvelo.data.SpaceWeather",
                                                         "Accessor of the process-wide space-weather table.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(fixed_repr<SPACE_WEATHER_REPR>))
        .def(method<"at", space_weather_at>(
            {req("epoch")},
            "Interpolate the space-weather record at an epoch.\n\n"
            "The epoch is converted to UTC; a day's row is interpolated linearly towards the next row\n"
            "at most 7 days later, or at most two months later when that row is a monthly prediction.\n"
            "The monthly predictions carry F10.7 only: Ap and the Kp sum are NaN there. Raises\n"
            "ValueError when the table cannot be loaded or has no row near enough."))
        .build();
}

PyTypeObject* ClassBinding<bindings::TarVeloData>::build() {
    // The type is built first, and its accessor instances are attached as class attributes
    // afterwards.
    PyTypeObject* type = class_builder<bindings::TarVeloData>(
                             "tarvelo.data.TarVeloData",
                             "Registry of the table accessors: finals1980, finals2000 and space_weather.")
                             .build();
    // A failed build returns null before any attribute is set.
    if (!type) return nullptr;
    auto* object = reinterpret_cast<PyObject*>(type);
    const auto set = [&](const char* name, PyObject* value) {
        // Taking over the new reference from wrap lets the Ref release it after
        // PyObject_SetAttrString has taken its own reference; a failed set raises through
        // check_status.
        Ref owned = Ref::steal(value);
        check_status(PyObject_SetAttrString(object, name, owned.get()));
    };
    set("finals1980", wrap(bindings::Finals1980Accessor{}));
    set("finals2000", wrap(bindings::Finals2000Accessor{}));
    set("space_weather", wrap(bindings::SpaceWeatherAccessor{}));
    // Returned only after all three accessors are attached.
    return type;
}

}  // namespace tarvelo::py

namespace tarvelo::bindings {

// Each class is added under its short name; SpaceWeatherFields is backed directly by
// eop::SpaceWeatherValues rather than by a wrapper struct.
void add_table_classes(PyObject* module) {
    using namespace tarvelo::py::TARVELO_FILE_LOCAL;
    py::add_class(module, "Finals1980Fields", py::type_object<Finals1980Fields>());
    py::add_class(module, "Finals1980", py::type_object<Finals1980Accessor>());
    py::add_class(module, "Finals2000Fields", py::type_object<Finals2000Fields>());
    py::add_class(module, "Finals2000", py::type_object<Finals2000Accessor>());
    py::add_class(module, "SpaceWeatherFields", py::type_object<eop::SpaceWeatherValues>());
    py::add_class(module, "SpaceWeather", py::type_object<SpaceWeatherAccessor>());
    py::add_class(module, "TarVeloData", py::type_object<TarVeloData>());
}

}  // namespace tarvelo::bindings
