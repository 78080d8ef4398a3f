/*
 * Builds a scenario artifact, a set of truth objects plus one time-ordered list of events that are
 * manoeuvres, separations or launch reports, and converts it to and from JSON. make copies its
 * inputs, turns each separation event into a SeparationRecord and stable-sorts the events by their
 * stored epoch fields. to_json first searches every truth object and event for a value that would
 * be written as null where its reader wants a number and refuses with a message naming it; only
 * then does it write the schema version, the truth objects and the events. Each event is written
 * as {"type": tag, "data": payload}, and reading also accepts its members in any order, including
 * data before type, and a two-element array [tag, payload].
 */
#include "events/launch/scenario_artifact/scenario_artifact.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "bodies/satellite/event_json.hpp"
#include "common/float_text.hpp"
#include "common/json_writer.hpp"
#include "elements/ephemeris_json.hpp"
#include "elements/state_json.hpp"

namespace tarvelo::events {
namespace {

using json::Kind;
using json::Member;
using json::Read;
using json::Reader;
namespace form = elements::json_form;

// write_event_json indexes these names by the variant's alternative index and read_payload maps
// indices 0 and 1 back to manoeuvre and separation, so this order and the variant's alternative
// order must agree.
constexpr std::array<std::string_view, 3> TAGS = {"maneuver", "separation", "launch"};
// Members of each payload record, in tag order.
constexpr std::array<std::size_t, 3> MEMBER_COUNTS = {3, 7, 13};
// Used only by read_held_payload, to cut an over-long array form down to the record's length
// before reading it.
constexpr std::string_view EVENT_SHAPE = "adjacently tagged enum ScenarioEvent";

// Keys mirror write_separation; all seven are required.
Read<SeparationRecord> read_separation(Reader& reader) {
    SeparationRecord s;
    const auto text = [](Reader& r) { return r.read_string(); };
    const Member members[] = {
        form::stored("parent_id", true, s.parent_id, text),
        form::stored("child_id", true, s.child_id, text),
        form::stored("epoch", true, s.epoch, form::read_epoch),
        form::stored("delta_v", true, s.delta_v, form::read_vector),
        form::stored("delta_v_frame", true, s.delta_v_frame, form::read_frame),
        form::stored("parent_state_at_separation", true, s.parent_state_at_separation, form::read_state),
        form::stored("child_state_at_separation", true, s.child_state_at_separation, form::read_state),
    };
    if (auto ok = json::read_record(reader, "struct SeparationRecord", "struct SeparationRecord with 7 elements",
                                    members);
        !ok)
        return std::unexpected(ok.error());
    return s;
}

// Tags come from lookups against the three TAGS, so any index other than 0 or 1 reads a launch
// report. wrap lifts each reader's success into a ScenarioEvent and passes any error on unchanged.
Read<ScenarioEvent> read_payload(Reader& reader, std::uint8_t tag) {
    const auto wrap = [](auto read) -> Read<ScenarioEvent> {
        if (!read) return std::unexpected(read.error());
        return ScenarioEvent(std::move(*read));
    };
    switch (tag) {
        case 0: return wrap(bodies::read_maneuver_event(reader));
        case 1: return wrap(read_separation(reader));
        default: return wrap(LaunchScenarioReport::deserialize_json(reader));
    }
}

// A payload that came before its tag, read once the tag is known. Its errors are reported
// where reading stopped in the document: at the end of the "type" member. An array form with
// surplus elements is read up to the member count and then refused for its length.
Read<ScenarioEvent> read_held_payload(Reader& reader, nlohmann::ordered_json held, std::uint8_t tag) {
    // The held value is dumped to text and read again by a separate Reader, so the same payload
    // readers serve both orders of type and data. For the object form `elements` is 0 and nothing
    // is trimmed. A launch payload held as a 15-element array is cut to 13, read, and then refused
    // with "invalid length 15, expected 13 elements in sequence"; an error from reading the 13
    // elements is reported before that.
    const std::size_t members = MEMBER_COUNTS[tag];
    const std::size_t elements = held.is_array() ? held.size() : 0;
    if (elements > members) held.erase(held.begin() + static_cast<std::ptrdiff_t>(members), held.end());
    const std::string text = held.dump();
    Reader inner(text);
    auto event = read_payload(inner, tag);
    if (!event) {
        std::string message = event.error().message();
        // The inner reader's position refers to the re-dumped text, not the document, so the last
        // " at line " suffix is cut off and the outer reader supplies its own position.
        if (const auto at = message.rfind(" at line "); at != std::string::npos) message.resize(at);
        return std::unexpected(reader.error(message));
    }
    if (elements > members)
        return std::unexpected(
            reader.error(fmt::format("invalid length {}, expected {} elements in sequence", elements, members)));
    return event;
}

// The tag's index in TAGS; an unknown string is refused with all three allowed names listed.
Read<std::uint8_t> read_tag_string(Reader& reader) {
    auto tag = reader.read_string();
    if (!tag) return std::unexpected(tag.error());
    const auto found = std::ranges::find(TAGS, *tag);
    if (found == TAGS.end())
        return std::unexpected(reader.error(
            fmt::format("unknown variant `{}`, expected one of `maneuver`, `separation`, `launch`", *tag)));
    return static_cast<std::uint8_t>(found - TAGS.begin());
}

// [tag, payload]: the tag must be a string here.
Read<ScenarioEvent> read_event_array(Reader& reader) {
    // Reports a missing element with how many were read so far: ["launch"] ends after the tag and
    // fails with "invalid length 1, expected adjacently tagged enum ScenarioEvent".
    const auto next = [&](int read_so_far) -> Read<void> {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more)
            return std::unexpected(reader.error(fmt::format("invalid length {}, expected {}", read_so_far, EVENT_SHAPE)));
        return {};
    };
    if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
    if (auto ok = next(0); !ok) return std::unexpected(ok.error());
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::String) return std::unexpected(reader.invalid_type("variant identifier"));
    auto tag = read_tag_string(reader);
    if (!tag) return std::unexpected(tag.error());
    if (auto ok = next(1); !ok) return std::unexpected(ok.error());
    auto event = read_payload(reader, *tag);
    if (!event) return event;
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // A third element after the payload is refused as trailing characters.
    if (*more) return std::unexpected(reader.error("trailing characters"));
    return event;
}

// Keys may come in any order; unknown keys are skipped, and a repeated type or data is refused. A
// data value seen before any type is kept as a generic JSON value and read once type arrives.
// Missing type is reported before missing data, and a held data with no type ends as missing type.
Read<ScenarioEvent> read_event_object(Reader& reader) {
    if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
    std::optional<std::uint8_t> tag;
    std::optional<nlohmann::ordered_json> held;
    std::optional<ScenarioEvent> event;
    bool data_seen = false;
    for (;;) {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (**key == "type") {
            if (tag) return std::unexpected(reader.error("duplicate field `type`"));
            auto read = form::read_unit_variant(reader, TAGS);
            if (!read) return std::unexpected(read.error());
            tag = *read;
            if (held) {
                auto payload = read_held_payload(reader, std::move(*held), *tag);
                if (!payload) return payload;
                event = std::move(*payload);
                held.reset();
            }
        } else if (**key == "data") {
            if (data_seen) return std::unexpected(reader.error("duplicate field `data`"));
            data_seen = true;
            if (tag) {
                auto payload = read_payload(reader, *tag);
                if (!payload) return payload;
                event = std::move(*payload);
            } else {
                auto value = reader.read_value();
                if (!value) return std::unexpected(value.error());
                held = std::move(*value);
            }
        } else if (auto ok = reader.skip_value(); !ok) {
            return std::unexpected(ok.error());
        }
    }
    if (!tag) return std::unexpected(reader.error("missing field `type`"));
    if (!event) return std::unexpected(reader.error("missing field `data`"));
    return std::move(*event);
}

// Only an array is accepted; an empty one gives an empty list, and the first item that fails stops
// the read with its error.
template <typename Item, typename ReadItem>
Read<std::vector<Item>> read_list(Reader& reader, ReadItem read_item) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Array) return std::unexpected(reader.invalid_type("a sequence"));
    if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
    std::vector<Item> out;
    for (;;) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto item = read_item(reader);
        if (!item) return std::unexpected(item.error());
        out.push_back(std::move(*item));
    }
}

// Keys are written in the order read_separation's table lists them.
void write_separation(std::string& out, const SeparationRecord& s) {
    json::ObjectWriter object(out);
    json::append_string(object.key("parent_id"), s.parent_id);
    json::append_string(object.key("child_id"), s.child_id);
    form::write_epoch(object.key("epoch"), s.epoch);
    form::write_vector(object.key("delta_v"), s.delta_v);
    json::append_string(object.key("delta_v_frame"), frames::to_string(s.delta_v_frame));
    form::write_state(object.key("parent_state_at_separation"), s.parent_state_at_separation);
    form::write_state(object.key("child_state_at_separation"), s.child_state_at_separation);
}

// The first component of `v` that would be written as null where the reader wants a number.
std::optional<double> non_finite(const elements::CartesianVector& v) {
    for (double x : {v.x, v.y, v.z})
        if (!std::isfinite(x)) return x;
    return std::nullopt;
}

// The first non-finite component of a state's vectors, named by `field` and the vector's name.
std::optional<std::pair<std::string, double>> non_finite(std::string_view field, const elements::CartesianState& s) {
    if (auto x = non_finite(s.position)) return std::pair{fmt::format("{} position", field), *x};
    if (s.velocity)
        if (auto x = non_finite(*s.velocity)) return std::pair{fmt::format("{} velocity", field), *x};
    if (s.acceleration)
        if (auto x = non_finite(*s.acceleration)) return std::pair{fmt::format("{} acceleration", field), *x};
    return std::nullopt;
}

std::string unreadable(std::string_view owner, std::string_view field, double value) {
    return fmt::format("{}: {} is {}, which cannot be written and read back", owner, field, text::plain(value));
}

// The first value of an event that would be written as null where its reader wants a number. A launch
// report takes its nulls back as NaN, so only manoeuvres and separations are checked.
std::optional<std::string> unreadable_value(const ScenarioEvent& event) {
    if (const auto* m = std::get_if<bodies::ManeuverEvent>(&event)) {
        for (double x : m->delta_v)
            if (!std::isfinite(x)) return unreadable(fmt::format("manoeuvre of `{}`", m->satellite_id), "delta_v", x);
    } else if (const auto* s = std::get_if<SeparationRecord>(&event)) {
        const std::string owner = fmt::format("separation of `{}` from `{}`", s->child_id, s->parent_id);
        if (auto x = non_finite(s->delta_v)) return unreadable(owner, "delta_v", *x);
        if (auto bad = non_finite("parent state", s->parent_state_at_separation))
            return unreadable(owner, bad->first, bad->second);
        if (auto bad = non_finite("child state", s->child_state_at_separation))
            return unreadable(owner, bad->first, bad->second);
    }
    return std::nullopt;
}

// The first value of `truth` that would be written as null where its reader wants a number.
std::optional<std::string> unreadable_value(const elements::TruthObject& truth) {
    const auto bad = [&](std::string_view field, double value) -> std::optional<std::string> {
        if (std::isfinite(value)) return std::nullopt;
        return unreadable(fmt::format("truth object `{}`", truth.id), field, value);
    };
    // Checked in order: every ephemeris state, the five replay properties, the cached radius
    // bounds, then the time line's leap steps and tags; the first failure is reported.
    for (const auto& state : truth.ephemeris.states)
        if (auto b = non_finite("ephemeris state", state)) return bad(b->first, b->second);
    const auto& p = truth.replay_properties;
    const std::pair<std::string_view, double> properties[] = {
        {"drag_area", p.drag_area}, {"drag_coefficient", p.drag_coefficient}, {"srp_area", p.srp_area},
        {"srp_coefficient", p.srp_coefficient}, {"mass", p.mass}};
    for (const auto& [name, value] : properties)
        if (auto e = bad(fmt::format("replay property `{}`", name), value)) return e;
    if (const auto& bounds = truth.ephemeris.cached_radius_bounds) {
        if (auto e = bad("cached radius bound", bounds->first)) return e;
        if (auto e = bad("cached radius bound", bounds->second)) return e;
    }
    if (const auto& timeline = truth.ephemeris.continuous_timeline) {
        for (const auto& [at, offset] : timeline->leap_steps) {
            if (auto e = bad("time line leap step", at)) return e;
            if (auto e = bad("time line leap step", offset)) return e;
        }
        for (double tag : timeline->tags_seconds)
            if (auto e = bad("time line tag", tag)) return e;
    }
    return std::nullopt;
}

}  // namespace

// A launch report is placed in time by its launch epoch; every other alternative that is not a
// separation is read as a manoeuvre.
const time::ModifiedJulianDate& event_time(const ScenarioEvent& event) {
    if (const auto* launch = std::get_if<LaunchScenarioReport>(&event)) return launch->launch_epoch;
    if (const auto* separation = std::get_if<SeparationRecord>(&event)) return separation->epoch;
    return std::get<bodies::ManeuverEvent>(event).epoch;
}

// Always the object form with type before data, so the reader meets the tag first and reads the
// payload directly without holding it.
void write_event_json(const ScenarioEvent& event, std::string& out) {
    json::ObjectWriter object(out);
    json::append_string(object.key("type"), TAGS[event.index()]);
    std::string& data = object.key("data");
    if (const auto* m = std::get_if<bodies::ManeuverEvent>(&event)) data += bodies::maneuver_event_json(*m);
    else if (const auto* s = std::get_if<SeparationRecord>(&event)) write_separation(data, *s);
    else data += std::get<LaunchScenarioReport>(event).to_json();
}

// Only an array or an object can hold an event; any other value is refused with the enum's shape
// name.
Read<ScenarioEvent> read_event_json(Reader& reader) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Array) return read_event_array(reader);
    if (*kind == Kind::Object) return read_event_object(reader);
    return std::unexpected(reader.invalid_type(EVENT_SHAPE));
}

// Before sorting the events are manoeuvres, then separations, then launches; the stable sort keeps
// that order among events whose sort keys are equal. Each separation's delta_v is copied component
// by component into the record's vector.
ScenarioArtifact ScenarioArtifact::make(std::span<const elements::TruthObject> truth_objects,
                                        std::span<const bodies::ManeuverEvent> maneuvers,
                                        std::span<const bodies::SeparationEvent> separations,
                                        std::span<const LaunchScenarioReport> launches) {
    ScenarioArtifact out;
    out.truth_objects.assign(truth_objects.begin(), truth_objects.end());
    out.events.reserve(maneuvers.size() + separations.size() + launches.size());
    for (const auto& m : maneuvers) out.events.emplace_back(m);
    for (const auto& s : separations)
        out.events.emplace_back(SeparationRecord{s.parent_id, s.child_id, s.epoch,
                                                 {s.delta_v[0], s.delta_v[1], s.delta_v[2]}, s.delta_v_frame,
                                                 s.parent_state_at_separation, s.child_state_at_separation});
    for (const auto& l : launches) out.events.emplace_back(l);
    // Stored fields, no time-system conversion: equal clock readings tie-break on the system code.
    const auto key = [](const ScenarioEvent& e) {
        const auto& t = event_time(e);
        return std::tuple(t.days, t.nanoseconds, static_cast<int>(t.time_system));
    };
    std::ranges::stable_sort(out.events, [&](const auto& a, const auto& b) { return key(a) < key(b); });
    return out;
}

// Every check runs before any text is written, so a failure returns only the first fault found,
// truth objects before events, and never a partial document.
std::expected<std::string, std::string> ScenarioArtifact::to_json() const {
    for (const auto& truth : truth_objects)
        if (auto fault = unreadable_value(truth)) return std::unexpected(std::move(*fault));
    for (const auto& event : events)
        if (auto fault = unreadable_value(event)) return std::unexpected(std::move(*fault));
    std::string out;
    {
        json::ObjectWriter object(out);
        elements::write_schema_version(object, schema_version);
        std::string& truths = object.key("truth_objects");
        truths += '[';
        for (std::size_t i = 0; i < truth_objects.size(); ++i) {
            if (i) truths += ',';
            truth_objects[i].write_json(truths);
        }
        truths += ']';
        std::string& list = object.key("events");
        list += '[';
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (i) list += ',';
            write_event_json(events[i], list);
        }
        list += ']';
    }
    return out;
}

// Each event alone, in the same object form to_json uses, but without the finiteness checks
// to_json runs first.
std::vector<std::string> ScenarioArtifact::event_json() const {
    std::vector<std::string> out;
    out.reserve(events.size());
    for (const auto& event : events) write_event_json(event, out.emplace_back());
    return out;
}

// All three members are required; the schema version is read as an unsigned 32-bit number and not
// compared with anything here, and finish refuses any text after the record.
Read<ScenarioArtifact> ScenarioArtifact::from_json(std::string_view payload) {
    ScenarioArtifact out;
    const Member members[] = {
        form::stored("schema_version", true, out.schema_version, form::read_u32),
        form::stored("truth_objects", true, out.truth_objects,
                     [](Reader& r) { return read_list<elements::TruthObject>(r, elements::TruthObject::from_json); }),
        form::stored("events", true, out.events,
                     [](Reader& r) { return read_list<ScenarioEvent>(r, read_event_json); }),
    };
    Reader reader(payload);
    if (auto ok = json::read_record(reader, "struct ScenarioArtifact", "struct ScenarioArtifact with 3 elements",
                                    members);
        !ok)
        return std::unexpected(ok.error());
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return out;
}

}  // namespace tarvelo::events
