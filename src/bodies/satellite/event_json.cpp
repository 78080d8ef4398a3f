/*
 * Writes manoeuvre and separation events as JSON objects through an object writer, and reads them
 * back through a table of named members, each pairing a reader function with a lambda that stores
 * the value into the event being built. json::read_record runs the table, then finish checks that
 * the reader has reached the end of the text, so trailing content fails. A separation's child
 * satellite is not written whole: only its mass goes out, and reading rebuilds the child from its
 * state at separation.
 */
#include "bodies/satellite/event_json.hpp"

#include "common/json_writer.hpp"
#include "elements/state_json.hpp"

namespace tarvelo::bodies {

namespace form = elements::json_form;
using json::Member;
using json::Read;
using json::Reader;

namespace {

// Converts between the event's three-element array and the vector type that the shared JSON forms
// read and write.
elements::CartesianVector vector_of(const std::array<double, 3>& v) { return {v[0], v[1], v[2]}; }
std::array<double, 3> array_of(const elements::CartesianVector& v) { return {v.x, v.y, v.z}; }

// A member whose value `read` converts and `store` keeps.
template <typename Value, typename Store>
Member member(std::string_view name, Read<Value> (*read)(Reader&), Store store) {
    // The closure copies read and store, but the store lambdas passed here capture the caller's
    // event by reference, so a member table is only usable while that event is alive.
    return {name, true, [read, store](Reader& r) -> Read<void> {
                auto v = read(r);
                if (!v) return std::unexpected(v.error());
                store(std::move(*v));
                return {};
            }};
}

Read<std::string> read_text(Reader& r) { return r.read_string(); }
Read<double> read_number(Reader& r) { return r.read_f64(); }

// A failed member read is reported first; only then is the end of the text checked. Callers pass a
// default Read<void>, which is a success, so for them only the end check can fail.
template <typename T>
std::expected<T, std::string> finish(Reader& reader, Read<void> read, T value) {
    if (!read) return std::unexpected(read.error().message());
    if (auto end = reader.finish(); !end) return std::unexpected(end.error().message());
    return value;
}

}  // namespace

std::string maneuver_event_json(const ManeuverEvent& event) {
    std::string out;
    {
        // The block ends the writer's lifetime before out is returned, so anything the writer
        // emits when it is destroyed is already in the string.
        json::ObjectWriter object(out);
        json::append_string(object.key("satellite_id"), event.satellite_id);
        form::write_epoch(object.key("epoch"), event.epoch);
        form::write_vector(object.key("delta_v"), vector_of(event.delta_v));
    }
    return out;
}

Read<ManeuverEvent> read_maneuver_event(Reader& reader) {
    ManeuverEvent event;
    const Member members[] = {
        member("satellite_id", read_text, [&](std::string v) { event.satellite_id = std::move(v); }),
        member("epoch", form::read_epoch, [&](time::ModifiedJulianDate v) { event.epoch = v; }),
        member("delta_v", form::read_vector, [&](elements::CartesianVector v) { event.delta_v = array_of(v); }),
    };
    // The read fills event through the store lambdas above; on failure the partly filled event is
    // dropped.
    auto read = json::read_record(reader, "struct ManeuverEvent", "struct ManeuverEvent with 3 elements", members);
    if (!read) return std::unexpected(read.error());
    return event;
}

std::expected<ManeuverEvent, std::string> maneuver_event_from_json(std::string_view text) {
    Reader reader(text);
    auto event = read_maneuver_event(reader);
    // Reader errors become plain message text here, the form the public reading functions return.
    if (!event) return std::unexpected(event.error().message());
    return finish(reader, Read<void>{}, std::move(*event));
}

std::string separation_event_json(const SeparationEvent& event) {
    std::string out;
    {
        json::ObjectWriter object(out);
        json::append_string(object.key("parent_id"), event.parent_id);
        json::append_string(object.key("child_id"), event.child_id);
        form::write_epoch(object.key("epoch"), event.epoch);
        form::write_vector(object.key("delta_v"), vector_of(event.delta_v));
        json::append_string(object.key("delta_v_frame"), frames::to_string(event.delta_v_frame));
        form::write_state(object.key("parent_state_at_separation"), event.parent_state_at_separation);
        form::write_state(object.key("child_state_at_separation"), event.child_state_at_separation);
        json::append_float(object.key("child_mass"), event.child.mass);
    }
    return out;
}

std::expected<SeparationEvent, std::string> separation_event_from_json(std::string_view text) {
    SeparationEvent event;
    // The mass is held aside because the child satellite can only be built after every member,
    // including its state, has been read.
    double child_mass = 0.0;
    const Member members[] = {
        member("parent_id", read_text, [&](std::string v) { event.parent_id = std::move(v); }),
        member("child_id", read_text, [&](std::string v) { event.child_id = std::move(v); }),
        member("epoch", form::read_epoch, [&](time::ModifiedJulianDate v) { event.epoch = v; }),
        member("delta_v", form::read_vector, [&](elements::CartesianVector v) { event.delta_v = array_of(v); }),
        member("delta_v_frame", form::read_frame, [&](frames::ReferenceFrame v) { event.delta_v_frame = v; }),
        member("parent_state_at_separation", form::read_state,
               [&](CartesianState v) { event.parent_state_at_separation = std::move(v); }),
        member("child_state_at_separation", form::read_state,
               [&](CartesianState v) { event.child_state_at_separation = std::move(v); }),
        member("child_mass", read_number, [&](double v) { child_mass = v; }),
    };
    Reader reader(text);
    auto read = json::read_record(reader, "struct PersistedSeparationEvent",
                                  "struct PersistedSeparationEvent with 8 elements", members);
    if (!read) return std::unexpected(read.error().message());
    Satellite child;
    child.id = event.child_id;
    child = std::move(child).with_cartesian_state(event.child_state_at_separation);
    // These assignments follow with_cartesian_state, so the zeros and the read mass are the values
    // kept, whatever that call set.
    child.drag_area = child.drag_coefficient = child.srp_area = child.srp_coefficient = 0.0;
    child.mass = child_mass;
    event.child = std::move(child);
    // Rejects any text left after the record, for example a second object.
    return finish(reader, Read<void>{}, std::move(event));
}

}  // namespace tarvelo::bodies
