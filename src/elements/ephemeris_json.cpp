/*
 * Writes an Ephemeris as compact JSON and reads it back under the shared Reader record rules.
 * Writing goes through ObjectWriter in a fixed member order, with a nested grid object, a
 * bracketed pair for the radius bounds and an object for the time line. Reading lists the same
 * members as Member entries for json::read_record; each entry stores into a local value through
 * stored(), or appends to a vector through read_sequence. A read stops at the first failure and
 * returns it as the unexpected error. The time line's inverse mean tag spacing is the one value
 * computed on reading.
 */
#include "elements/ephemeris_json.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/json_writer.hpp"
#include "elements/state_json.hpp"

namespace tarvelo::elements::json_form {
namespace {

using json::Kind;
using json::Member;
using json::Read;
using json::Reader;

// Peeks before consuming, so a value of the wrong kind is refused before it is read. For a u32,
// 5000000000 exceeds 4294967295 and is refused as "invalid value". A signed -1 fails the check
// against the minimum of 0, because that minimum is promoted to int64.
template <typename T>
Read<T> read_integer(Reader& reader, std::string_view expected) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Number) return std::unexpected(reader.invalid_type(expected));
    auto value = reader.read_value();
    if (!value) return std::unexpected(value.error());
    const auto refuse = [&](const char* what) {
        return std::unexpected(
            reader.error(fmt::format("invalid {}: {}, expected {}", what, json::describe(*value), expected)));
    };
    // A decimal such as 3.0 is refused as "invalid type" even though it is whole.
    if (value->is_number_float()) return refuse("type");
    // Unsigned values are compared as uint64 against T's maximum only. Signed values are compared
    // as int64 against both ends, so neither comparison mixes signedness.
    const bool fits = value->is_number_unsigned()
                          ? value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                          : value->get<std::int64_t>() >= std::numeric_limits<T>::min() &&
                                value->get<std::int64_t>() <= std::numeric_limits<T>::max();
    if (!fits) return refuse("value");
    return value->is_number_unsigned() ? static_cast<T>(value->get<std::uint64_t>())
                                       : static_cast<T>(value->get<std::int64_t>());
}

// Reads an array element by element with `item`.
template <typename Item>
Read<void> read_sequence(Reader& reader, Item&& item) {
    // Ends cleanly when next_element reports no further element. The first failing item stops the
    // loop and leaves the rest of the array unread.
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Array) return std::unexpected(reader.invalid_type("a sequence"));
    if (auto ok = reader.begin_array(); !ok) return ok;
    while (true) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto ok = item(reader); !ok) return ok;
    }
}

// Takes exactly two numbers. An array with one element gives "invalid length 1"; an array with a
// third element gives "trailing characters".
Read<std::pair<double, double>> read_pair(Reader& reader) {
    constexpr std::string_view shape = "a tuple of size 2";
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Array) return std::unexpected(reader.invalid_type(shape));
    if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
    double values[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < 2; ++i) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::unexpected(reader.error(fmt::format("invalid length {}, expected {}", i, shape)));
        auto v = read_number(reader);
        if (!v) return std::unexpected(v.error());
        values[i] = *v;
    }
    // After two values, the array must close here.
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(reader.error("trailing characters"));
    return std::pair{values[0], values[1]};
}

void write_pair(std::string& out, const std::pair<double, double>& pair) {
    out += '[';
    json::append_float(out, pair.first);
    out += ',';
    json::append_float(out, pair.second);
    out += ']';
}

// An array of the items in order, each written by `write_item`.
template <typename T, typename Write>
void write_array(std::string& out, const T& items, Write write_item) {
    // A comma goes before every item but the first, so an empty container is written as [].
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        write_item(out, items[i]);
    }
    out += ']';
}

// The keys follow the order that read_continuous_timeline lists. inverse_mean_spacing is left out
// because reading derives it again.
void write_timeline(std::string& out, const ContinuousTimeline& timeline) {
    json::ObjectWriter object(out);
    write_epoch(object.key("anchor_utc"), timeline.anchor_utc);
    write_array(object.key("leap_steps"), timeline.leap_steps, write_pair);
    write_array(object.key("tags_seconds"), timeline.tags_seconds, json::append_float);
}

}  // namespace

Read<double> read_number(Reader& reader) {
    return reader.read_f64();
}

// Only a null is consumed. Any other value is left in place for the reader that the caller chooses
// next.
Read<bool> take_null(Reader& reader) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Null) return false;
    if (auto ok = reader.read_null(); !ok) return std::unexpected(ok.error());
    return true;
}

Read<std::uint32_t> read_u32(Reader& reader) { return read_integer<std::uint32_t>(reader, "u32"); }
Read<std::int32_t> read_i32(Reader& reader) { return read_integer<std::int32_t>(reader, "i32"); }

// The keys go in the member order that read_ephemeris expects. norad_id is written as a plain
// decimal integer through std::to_string.
void write_ephemeris(std::string& out, const Ephemeris& ephemeris) {
    json::ObjectWriter object(out);
    json::append_string(object.key("satellite_id"), ephemeris.satellite_id);
    object.key("norad_id") += std::to_string(ephemeris.norad_id);
    write_array(object.key("states"), ephemeris.states, write_state);
    {
        json::ObjectWriter grid(object.key("uniform_grid"));
        write_epoch(grid.key("start_epoch"), ephemeris.uniform_grid.start_epoch);
        json::append_optional_float(grid.key("step_seconds"), ephemeris.uniform_grid.step_seconds);
        grid.key("is_uniform") += ephemeris.uniform_grid.is_uniform ? "true" : "false";
    }
    // An absent optional is written as the literal null, which take_null turns back into none on
    // reading.
    std::string& bounds = object.key("cached_radius_bounds");
    if (ephemeris.cached_radius_bounds) write_pair(bounds, *ephemeris.cached_radius_bounds);
    else bounds += "null";
    std::string& timeline = object.key("continuous_timeline");
    if (ephemeris.continuous_timeline) write_timeline(timeline, *ephemeris.continuous_timeline);
    else timeline += "null";
}

// start_epoch and is_uniform are required. step_seconds may be missing or null, and either way it
// stays none.
Read<UniformGrid> read_uniform_grid(Reader& reader) {
    UniformGrid grid;
    grid.step_seconds.reset();
    const Member members[] = {
        stored("start_epoch", true, grid.start_epoch, read_epoch),
        stored("step_seconds", false, grid.step_seconds, [](Reader& r) -> Read<std::optional<double>> {
            auto none = take_null(r);
            if (!none) return std::unexpected(none.error());
            if (*none) return std::optional<double>{};
            auto v = read_number(r);
            if (!v) return std::unexpected(v.error());
            return std::optional<double>(*v);
        }),
        stored("is_uniform", true, grid.is_uniform, [](Reader& r) { return r.read_bool(); }),
    };
    // The two type descriptions are passed only for read_record's error texts.
    if (auto ok = json::read_record(reader, "struct UniformGrid", "struct UniformGrid with 3 elements", members); !ok)
        return std::unexpected(ok.error());
    return grid;
}

Read<std::optional<ContinuousTimeline>> read_continuous_timeline(Reader& reader) {
    auto none = take_null(reader);
    if (!none) return std::unexpected(none.error());
    if (*none) return std::optional<ContinuousTimeline>{};
    // leap_steps and tags_seconds are required. Their elements are appended in file order, with no
    // sorting or checking of spacing.
    ContinuousTimeline timeline;
    const Member members[] = {
        stored("anchor_utc", true, timeline.anchor_utc, read_epoch),
        {"leap_steps", true,
         [&](Reader& r) {
             return read_sequence(r, [&](Reader& item) -> Read<void> {
                 auto pair = read_pair(item);
                 if (!pair) return std::unexpected(pair.error());
                 timeline.leap_steps.push_back(*pair);
                 return {};
             });
         }},
        {"tags_seconds", true,
         [&](Reader& r) {
             return read_sequence(r, [&](Reader& item) -> Read<void> {
                 auto tag = read_number(item);
                 if (!tag) return std::unexpected(tag.error());
                 timeline.tags_seconds.push_back(*tag);
                 return {};
             });
         }},
    };
    if (auto ok = json::read_record(reader, "struct ContinuousTimelineRecord",
                                    "struct ContinuousTimelineRecord with 3 elements", members);
        !ok)
        return std::unexpected(ok.error());
    // The one derived value: it is not written.
    const auto& tags = timeline.tags_seconds;
    // This is tag count minus one over the span. For tags 0, 10 and 20 it is 2 / 20 = 0.1 per
    // second. Fewer than two tags give 0.0.
    timeline.inverse_mean_spacing =
        tags.size() >= 2 ? static_cast<double>(tags.size() - 1) / (tags.back() - tags.front()) : 0.0;
    return std::optional<ContinuousTimeline>(std::move(timeline));
}

// States are appended in file order without any check. norad_id is required, so its default of
// 99999 never survives a successful read. A missing cached_radius_bounds or continuous_timeline
// stays none, as it does when the value is null.
Read<Ephemeris> read_ephemeris(Reader& reader) {
    Ephemeris ephemeris;
    const Member members[] = {
        stored("satellite_id", true, ephemeris.satellite_id, [](Reader& r) { return r.read_string(); }),
        stored("norad_id", true, ephemeris.norad_id, read_i32),
        {"states", true,
         [&](Reader& r) {
             return read_sequence(r, [&](Reader& item) -> Read<void> {
                 auto state = read_state(item);
                 if (!state) return std::unexpected(state.error());
                 ephemeris.states.push_back(std::move(*state));
                 return {};
             });
         }},
        stored("uniform_grid", true, ephemeris.uniform_grid, read_uniform_grid),
        stored("cached_radius_bounds", false, ephemeris.cached_radius_bounds,
               [](Reader& r) -> Read<std::optional<std::pair<double, double>>> {
                   auto none = take_null(r);
                   if (!none) return std::unexpected(none.error());
                   if (*none) return std::optional<std::pair<double, double>>{};
                   auto pair = read_pair(r);
                   if (!pair) return std::unexpected(pair.error());
                   return std::optional(*pair);
               }),
        stored("continuous_timeline", false, ephemeris.continuous_timeline, read_continuous_timeline),
    };
    if (auto ok = json::read_record(reader, "struct Ephemeris", "struct Ephemeris with 6 elements", members); !ok)
        return std::unexpected(ok.error());
    return ephemeris;
}

}  // namespace tarvelo::elements::json_form
