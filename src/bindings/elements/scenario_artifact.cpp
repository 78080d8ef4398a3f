// ScenarioArtifact: gathered from truth objects and the three kinds of event objects, or read
// from JSON, never changed; every getter returns copies.
#include <vector>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/launch_classes.hpp"
#include "bindings/elements/truth_object.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/events/launch_classes.hpp"
#include "bodies/satellite/truth_replay.hpp"

namespace tarvelo::py {
namespace {

using events::ScenarioArtifact;

namespace TARVELO_FILE_LOCAL {

// Backs the constructor; each of the four lists defaults to the "..." given in opt. The vectors
// arrive by value and are handed to ScenarioArtifact::make, which builds the artifact.
ScenarioArtifact make(std::vector<elements::TruthObject> truth_objects, std::vector<bodies::ManeuverEvent> maneuvers,
                      std::vector<bodies::SeparationEvent> separations,
                      std::vector<events::LaunchScenarioReport> launches) {
    return ScenarioArtifact::make(truth_objects, maneuvers, separations, launches);
}

// Holds a SharedBorrow for the whole serialisation, the same guard the other readers in these
// bindings take. Writers such as TLE's id setter take an ExclusiveBorrow instead.
std::expected<std::string, std::string> to_json(PyObject* self) {
    SharedBorrow borrowed(borrow_of<ScenarioArtifact>(self));
    return value_of<ScenarioArtifact>(self).to_json();
}

// A static method, so it needs no existing artifact. The json::Read result carries either the
// artifact or the read failure.
json::Read<ScenarioArtifact> from_json(std::string payload) { return ScenarioArtifact::from_json(payload); }

// Converts the truth objects in stored order. The first conversion failure is returned as the
// error, and any satellites already built are discarded. An artifact with no truth objects yields
// an empty list.
std::expected<std::vector<bodies::Satellite>, std::string> playback_satellites(PyObject* self) {
    SharedBorrow borrowed(borrow_of<ScenarioArtifact>(self));
    std::vector<bodies::Satellite> out;
    for (const auto& truth : value_of<ScenarioArtifact>(self).truth_objects) {
        auto satellite = bodies::to_satellite(truth);
        if (!satellite) return std::unexpected(satellite.error());
        out.push_back(std::move(*satellite));
    }
    return out;
}

std::size_t truth_object_count(const ScenarioArtifact& a) { return a.truth_objects.size(); }
std::size_t event_count(const ScenarioArtifact& a) { return a.events.size(); }
// One JSON string per stored event, in the artifact's order.
std::vector<std::string> event_json(const ScenarioArtifact& a) { return a.event_json(); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// No property has a setter, so an artifact cannot be changed after it is built or read.
PyTypeObject* ClassBinding<ScenarioArtifact>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using A = ScenarioArtifact;
    return class_builder<A>("tarvelo.elements.ScenarioArtifact",
                            "The persisted record of a scenario: truth objects and time-ordered events.")
        .constructor<make>({opt("truth_objects", "..."), opt("maneuver_events", "..."),
                            opt("separation_events", "..."), opt("launch_reports", "...")})
        .def(method<"to_json", to_json>({}, "The artifact as compact JSON text."))
        .def(static_method<"from_json", from_json>({req("payload")}, "An artifact read from its JSON text."))
        .def(method<"playback_satellites", playback_satellites>(
            {}, "One new satellite per truth object, in stored order; the events are not applied."))
        .property("schema_version", field_getter<A, &A::schema_version>, nullptr, "The record version.")
        .property("truth_object_count", derived_getter<A, truth_object_count>, nullptr, "The number of truth objects.")
        .property("event_count", derived_getter<A, event_count>, nullptr, "The number of events.")
        .property("truth_objects", field_getter<A, &A::truth_objects>, nullptr,
                  "New TruthObject copies, in stored order.")
        .property("event_json", derived_getter<A, event_json>, nullptr,
                  "Each event's compact JSON text, in stored order.")
        .build();
}

}  // namespace tarvelo::py
