// TLE and TLEForceTerms: two-line element sets.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "propagation/tle_state.hpp"

namespace tarvelo::py {
namespace {

using elements::TLE;
using elements::TLEForceTerms;

namespace TARVELO_FILE_LOCAL {

// Parse failures come back as an ElementsError in the expected rather than as a thrown exception;
// the class docstring states these surface as ValueError. The name is optional and defaults to
// None.
std::expected<TLE, elements::ElementsError> create(std::string line1, std::string line2,
                                                   std::optional<std::string> name) {
    return TLE::parse(line1, line2, name);
}

// The setter behind `id`, the only writable TLE property. A null value means `del tle.id`, which
// is refused with AttributeError. The string is extracted before the exclusive borrow is taken, so
// a conversion failure raises a TypeError naming "id" without ever holding the borrow. On success
// it returns 0.
int set_id(PyObject* self, PyObject* value, void*) {
    return guard_status([&] {
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        std::string id;
        try {
            id = extract<std::string>(value);
        } catch (const PythonError&) {
            rewrap_type_error("id");
            throw;
        }
        ExclusiveBorrow borrowed(borrow_of<TLE>(self));
        value_of<TLE>(self).id = std::move(id);
        return 0;
    });
}

// One getter template serves both line1 and line2 through a pointer to the TLE member function.
// Rebuilding a line from the fields can fail, and that failure becomes a ValueError carrying the
// error text.
template <std::expected<std::string, elements::ElementsError> (TLE::*Line)() const>
PyObject* line(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TLE>(self));
        auto text = (value_of<TLE>(self).*Line)();
        if (!text) raise(PyExc_ValueError, text.error().text);
        return to_py(*text);
    });
}

// Never raises for a line that cannot be rebuilt; it reports the first failing line's error
// instead. The name is printed unquoted and an absent name prints as None, so a set named "None"
// looks the same as one with no name. For example, a set named ISS with good lines prints
// TLE(name=ISS, line1='...', line2='...').
PyObject* repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TLE>(self));
        const TLE& t = value_of<TLE>(self);
        const std::string name = t.name.value_or("None");
        const auto l1 = t.line1();
        const auto l2 = t.line2();
        if (!l1) return to_py(fmt::format("TLE(name={}, line_error='{}')", name, l1.error().text));
        if (!l2) return to_py(fmt::format("TLE(name={}, line_error='{}')", name, l2.error().text));
        return to_py(fmt::format("TLE(name={}, line1='{}', line2='{}')", name, *l1, *l2));
    });
}

// Delegates to the TLE; the property docstrings say mean motion and period are computed from a and
// mu.
double mean_motion(const TLE& t) { return t.mean_motion(); }
double period(const TLE& t) { return t.period(); }
double periapsis(const TLE& t) { return t.semi_major_axis * (1.0 - t.eccentricity); }
double apoapsis(const TLE& t) { return t.semi_major_axis * (1.0 + t.eccentricity); }
// These three accessors flatten force_terms so each drag term is also a direct TLE property.
double mean_motion_dot(const TLE& t) { return t.force_terms.mean_motion_dot; }
double mean_motion_dot_dot(const TLE& t) { return t.force_terms.mean_motion_dot_dot; }
double b_term(const TLE& t) { return t.force_terms.b_term; }
// An absent area-to-mass ratio reaches Python as None.
std::optional<double> agom(const TLE& t) { return t.force_terms.agom; }
// Returns a copy, so changing the TLE's id afterwards does not affect the returned TLEForceTerms.
TLEForceTerms force_terms(const TLE& t) { return t.force_terms; }
elements::KeplerianState keplerian_state(const TLE& t) { return t.keplerian_state(); }
// Computed anew on every property access. A propagation failure is turned into a Python exception
// by value_or_raise.
elements::CartesianState cartesian_state(const TLE& t) { return value_or_raise(propagation::tle_cartesian_state(t)); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// b_star and b_term read the same getter, and norad_id reads the same field as satellite_number.
// Of all the properties, only id has a setter; with_id returns a copy and leaves the original
// unchanged.
PyTypeObject* ClassBinding<TLE>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<TLE>(
               "tarvelo.elements.TLE",
               "A two-line element set parsed from its two lines (and an optional common name). The lines "
               "shown by `line1` and `line2` are rebuilt from the parsed fields. Raises ValueError on a line "
               "that cannot be parsed.")
        .constructor<create>({req("line1"), req("line2"), opt("name", "None")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr))
        .property("id", field_getter<TLE, &TLE::id>, set_id, "Object identifier (a new random UUID on parsing).")
        .def(method<"with_id", with_field<TLE, &TLE::id>>({req("id")},
                                                          "Returns a copy of this element set with `id` replaced."))
        .property("name", field_getter<TLE, &TLE::name>, nullptr, "Common name, or None.")
        .property("line1", line<&TLE::line1>, nullptr, "Line 1 rebuilt from the fields, with its checksum.")
        .property("line2", line<&TLE::line2>, nullptr, "Line 2 rebuilt from the fields, with its checksum.")
        .property("epoch", field_getter<TLE, &TLE::epoch>, nullptr, "Epoch (UTC).")
        .property("keplerian_state", derived_getter<TLE, keplerian_state>, nullptr,
                  "The epoch, elements, mu and element theory as a KeplerianState.")
        .property("cartesian_state", derived_getter<TLE, cartesian_state>, nullptr,
                  "The TEME state (km, km/s) at the epoch, by the set's own theory.")
        .property("force_terms", derived_getter<TLE, force_terms>, nullptr, "Copy of the drag and perturbation terms.")
        .property("mean_motion", derived_getter<TLE, mean_motion>, nullptr, "Mean motion (rev/day) from a and mu.")
        .property("semi_major_axis", field_getter<TLE, &TLE::semi_major_axis>, nullptr, "Semi-major axis (km).")
        .property("period", derived_getter<TLE, period>, nullptr, "Orbital period (s) from a and mu.")
        .property("periapsis", derived_getter<TLE, periapsis>, nullptr, "Periapsis radius a(1 - e) (km).")
        .property("apoapsis", derived_getter<TLE, apoapsis>, nullptr, "Apoapsis radius a(1 + e) (km).")
        .property("inclination", field_getter<TLE, &TLE::inclination>, nullptr, "Inclination (rad).")
        .property("raan", field_getter<TLE, &TLE::raan>, nullptr, "Right ascension of the ascending node (rad).")
        .property("eccentricity", field_getter<TLE, &TLE::eccentricity>, nullptr, "Eccentricity.")
        .property("argument_of_perigee", field_getter<TLE, &TLE::argument_of_perigee>, nullptr,
                  "Argument of perigee (rad).")
        .property("mean_anomaly", field_getter<TLE, &TLE::mean_anomaly>, nullptr, "Mean anomaly (rad).")
        .property("mean_motion_dot", derived_getter<TLE, mean_motion_dot>, nullptr,
                  "First derivative of mean motion ((rev/day)/day).")
        .property("mean_motion_dot_dot", derived_getter<TLE, mean_motion_dot_dot>, nullptr,
                  "Second derivative of mean motion ((rev/day)/day^2).")
        .property("b_star", derived_getter<TLE, b_term>, nullptr, "B* drag term (1/earth radii).")
        .property("b_term", derived_getter<TLE, b_term>, nullptr, "B* drag term (1/earth radii); same as b_star.")
        .property("agom", derived_getter<TLE, agom>, nullptr, "Area-to-mass ratio (m^2/kg), or None.")
        .property("satellite_number", field_getter<TLE, &TLE::satellite_number>, nullptr, "Catalogue number.")
        .property("norad_id", field_getter<TLE, &TLE::satellite_number>, nullptr,
                  "Catalogue number; same as satellite_number.")
        .property("classification", field_getter<TLE, &TLE::classification>, nullptr, "Security classification.")
        .property("international_designator", field_getter<TLE, &TLE::international_designator>, nullptr,
                  "International designator as written in line 1.")
        .property("ephemeris_type", field_getter<TLE, &TLE::ephemeris_type>, nullptr, "Raw ephemeris-type digit.")
        .property("element_set_number", field_getter<TLE, &TLE::element_set_number>, nullptr, "Element set number.")
        .property("revolution_number", field_getter<TLE, &TLE::revolution_number>, nullptr,
                  "Revolution number at the epoch.")
        .property("keplerian_type", field_getter<TLE, &TLE::keplerian_type>, nullptr,
                  "Element theory derived from the ephemeris type.")
        .build();
}

// No constructor is registered here; instances are the copies handed out by TLE.force_terms, and
// every property is read-only.
PyTypeObject* ClassBinding<TLEForceTerms>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using F = TLEForceTerms;
    return class_builder<F>("tarvelo.elements.TLEForceTerms",
                            "Drag and perturbation terms of a two-line element set (read-only copy).")
        .property("mean_motion_dot", field_getter<F, &F::mean_motion_dot>, nullptr,
                  "First derivative of mean motion ((rev/day)/day); used as secular drag by PPT3 only.")
        .property("mean_motion_dot_dot", field_getter<F, &F::mean_motion_dot_dot>, nullptr,
                  "Second derivative of mean motion ((rev/day)/day^2); kept for line regeneration.")
        .property("b_term", field_getter<F, &F::b_term>, nullptr, "B* drag term (1/earth radii).")
        .property("agom", field_getter<F, &F::agom>, nullptr, "XP area-to-mass ratio (m^2/kg), or None.")
        .build();
}

}  // namespace tarvelo::py
