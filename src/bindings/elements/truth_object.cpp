// TruthObject: made from a satellite or read from JSON, never changed; every getter returns
// copies, so nothing handed out reaches the record.
#include <memory>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/truth_object.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/satellite/truth_replay.hpp"

namespace tarvelo::py {
namespace {

using elements::TruthObject;

namespace TARVELO_FILE_LOCAL {

// The satellite is taken by value and passed on together with both provenance arguments. Any
// failure comes back as the error string of the expected.
std::expected<TruthObject, std::string> from_satellite(bodies::Satellite satellite,
                                                       std::optional<std::string> parent_id,
                                                       std::optional<time::ModifiedJulianDate> separation_epoch) {
    return bodies::from_satellite(satellite, std::move(parent_id), separation_epoch);
}

// Reads the record in place, under a shared borrow held for the whole conversion.
std::expected<bodies::Satellite, std::string> to_satellite(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TruthObject>(self));
    return bodies::to_satellite(value_of<TruthObject>(self));
}

std::string to_json(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TruthObject>(self));
    // The JSON text is written into a local string while the borrow is held. The string is then
    // returned by value after the borrow ends.
    std::string out;
    value_of<TruthObject>(self).write_json(out);
    return out;
}

json::Read<TruthObject> from_json(std::string payload) {
    json::Reader reader(payload);
    auto truth = TruthObject::from_json(reader);
    // A parse failure returns at once, before finish is consulted.
    if (!truth) return truth;
    // After a successful parse, reader.finish() must also succeed, and its error replaces the
    // parsed record.
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return truth;
}

// A new handle over a private deep copy.
EphemerisHandle ephemeris(const TruthObject& t) {
    // make_shared copies t.ephemeris into a new const object, so the handle never aliases the
    // record it came from.
    return EphemerisHandle{std::make_shared<const elements::Ephemeris>(t.ephemeris), true, std::nullopt};
}
std::optional<std::string> parent_id(const TruthObject& t) {
    // No provenance gives None. Otherwise its parent_id is copied out.
    return t.provenance ? std::optional(t.provenance->parent_id) : std::nullopt;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<TruthObject>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = TruthObject;
    // Construction goes only through the two static factories, since no constructor is registered.
    // Every property has a nullptr setter.
    return class_builder<T>("tarvelo.elements.TruthObject", "A versioned replay record of one space object.")
        .def(static_method<"from_satellite", from_satellite>(
            {req("satellite"), opt("parent_id", "None"), opt("separation_epoch", "None")},
            "A truth object from a satellite with a cached ephemeris; parent_id and separation_epoch go "
            "together."))
        .def(method<"to_satellite", to_satellite>({}, "A new satellite that replays this object."))
        .def(method<"to_json", to_json>({}, "The record as compact JSON text."))
        .def(static_method<"from_json", from_json>({req("payload")}, "A truth object read from its JSON text."))
        .property("schema_version", field_getter<T, &T::schema_version>, nullptr, "The record version.")
        .property("id", field_getter<T, &T::id>, nullptr, "The object's identifier.")
        .property("ephemeris", derived_getter<T, ephemeris>, nullptr,
                  "A new Ephemeris over a deep copy of the object's knots.")
        .property("parent_id", derived_getter<T, parent_id>, nullptr,
                  "The identifier of the parent it separated from, or None.")
        .build();
}

}  // namespace tarvelo::py
