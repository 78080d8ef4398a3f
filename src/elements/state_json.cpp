/*
 * Writes and reads the JSON form of epochs, vectors, frames, time systems and Cartesian states.
 * The writers append compact text in a fixed member order, and the streaming readers consume the
 * same shapes through json::Reader and json::read_record, one lambda per member. Frames and time
 * systems travel as unit variants: a name string or a one-member object holding null. Their
 * positions in the name tables become the enum values. A second path decodes those variants from
 * an already parsed nlohmann tree and returns plain message strings.
 */
#include "elements/state_json.hpp"

#include <array>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "common/json_writer.hpp"

namespace tarvelo::elements::json_form {
namespace {

using json::Kind;
using json::Member;
using json::Read;
using json::Reader;

// An entry's position is cast straight to the enum, so each table's order must match the
// enumerators' numeric values.
constexpr std::array<std::string_view, 6> FRAME_NAMES = {"TEME", "ITRF", "PEF", "J2000", "GCRS", "RIC"};
constexpr std::array<std::string_view, 6> SYSTEM_NAMES = {"UTC", "TAI", "TT", "UT1", "TDB", "GPS"};

// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more.
std::string expected_list(std::span<const std::string_view> names) {
    // The callers shown pass six names and always take the "one of" branch, e.g. "one of `UTC`,
    // `TAI`, `TT`, `UT1`, `TDB`, `GPS`".
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    return out;
}

// Exact, case-sensitive match; returns the index of the first entry equal to `text`.
std::optional<std::uint8_t> code_of(std::span<const std::string_view> names, std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

}  // namespace

// Accepts either the string form or an object with exactly one key whose value is null. Anything
// else fails with the reader's error.
Read<std::uint8_t> read_unit_variant(Reader& reader, std::span<const std::string_view> names) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    const auto unknown = [&](const std::string& text) {
        return reader.error(fmt::format("unknown variant `{}`, expected {}", text, expected_list(names)));
    };
    if (*kind == Kind::String) {
        auto text = reader.read_string();
        if (!text) return std::unexpected(text.error());
        if (auto code = code_of(names, *text)) return *code;
        return std::unexpected(unknown(*text));
    }
    // Skipping the value first moves the reader past it before the error is built; any failure of
    // the skip is ignored in favour of "expected value".
    if (*kind != Kind::Object) {
        (void)reader.skip_value();
        return std::unexpected(reader.error("expected value"));
    }
    if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    // An empty object has no key and is rejected as "expected value".
    if (!*key) return std::unexpected(reader.error("expected value"));
    const auto code = code_of(names, **key);
    if (!code) return std::unexpected(unknown(**key));
    auto value_kind = reader.peek();
    if (!value_kind) return std::unexpected(value_kind.error());
    // The named member must hold null; any other value is reported as an invalid type for a unit.
    if (*value_kind != Kind::Null) return std::unexpected(reader.invalid_type("unit"));
    if (auto ok = reader.read_null(); !ok) return std::unexpected(ok.error());
    auto end = reader.next_key();
    if (!end) return std::unexpected(end.error());
    // A second key after the null makes the object more than one variant, so it is rejected.
    if (*end) return std::unexpected(reader.error("expected value"));
    return *code;
}

namespace {

// Unlike the streaming reader, this accepts an empty object as the unit value as well as null. It
// also rejects objects with zero or several members by size before looking at any key.
std::expected<std::uint8_t, std::string> variant_from_content(const nlohmann::ordered_json& value,
                                                              const std::array<std::string_view, 6>& names) {
    const auto unknown = [&](const std::string& text) {
        return fmt::format("unknown variant `{}`, expected {}", text, expected_list(names));
    };
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        if (auto code = code_of(names, text)) return *code;
        return std::unexpected(unknown(text));
    }
    if (value.is_object()) {
        // Both an empty object and one with two or more members land here.
        if (value.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
        const auto first = value.begin();
        const std::string key = first.key();
        const auto& inner = first.value();
        const auto code = code_of(names, key);
        if (!code) return std::unexpected(unknown(key));
        if (!inner.is_null() && !(inner.is_object() && inner.empty()))
            return std::unexpected(fmt::format("invalid type: {}, expected unit", json::describe(inner)));
        return *code;
    }
    return std::unexpected(fmt::format("invalid type: {}, expected string or map", json::describe(value)));
}

// Null becomes an empty optional; any other value must be a full vector, so a malformed vector is
// an error rather than absent.
Read<std::optional<CartesianVector>> read_optional_vector(Reader& reader) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Null) {
        if (auto ok = reader.read_null(); !ok) return std::unexpected(ok.error());
        return std::optional<CartesianVector>{};
    }
    auto v = read_vector(reader);
    if (!v) return std::unexpected(v.error());
    return std::optional<CartesianVector>(*v);
}

}  // namespace

// Members are written in the order days, nanoseconds, time_system, the same names read_epoch
// requires.
void write_epoch(std::string& out, const time::ModifiedJulianDate& epoch) {
    out += fmt::format(R"({{"days":{},"nanoseconds":{},"time_system":"{}"}})", epoch.days, epoch.nanoseconds,
                       time::to_string(epoch.time_system));
}

// The components sit in a one-member object under "inner", e.g. {"inner":[1.5,0,-2]}, the shape
// read_vector expects.
void write_vector(std::string& out, const CartesianVector& v) {
    out += "{\"inner\":[";
    json::append_float(out, v.x);
    out += ',';
    json::append_float(out, v.y);
    out += ',';
    json::append_float(out, v.z);
    out += "]}";
}

void write_optional_vector(std::string& out, const std::optional<CartesianVector>& v) {
    if (v) write_vector(out, *v);
    else out += "null";
}

// All five members are always written; an absent velocity or acceleration is written as null,
// which read_optional_vector maps back to empty.
void write_state(std::string& out, const CartesianState& s) {
    json::ObjectWriter object(out);
    write_epoch(object.key("epoch"), s.epoch);
    write_vector(object.key("position"), s.position);
    write_optional_vector(object.key("velocity"), s.velocity);
    write_optional_vector(object.key("acceleration"), s.acceleration);
    json::append_string(object.key("reference_frame"), frames::to_string(s.reference_frame));
}

Read<frames::ReferenceFrame> read_frame(Reader& reader) {
    auto code = read_unit_variant(reader, FRAME_NAMES);
    if (!code) return std::unexpected(code.error());
    return static_cast<frames::ReferenceFrame>(*code);
}

Read<time::TimeSystem> read_time_system(Reader& reader) {
    auto code = read_unit_variant(reader, SYSTEM_NAMES);
    if (!code) return std::unexpected(code.error());
    return static_cast<time::TimeSystem>(*code);
}

std::expected<frames::ReferenceFrame, std::string> frame_from_content(const nlohmann::ordered_json& value) {
    auto code = variant_from_content(value, FRAME_NAMES);
    if (!code) return std::unexpected(code.error());
    return static_cast<frames::ReferenceFrame>(*code);
}

std::expected<time::TimeSystem, std::string> time_system_from_content(const nlohmann::ordered_json& value) {
    auto code = variant_from_content(value, SYSTEM_NAMES);
    if (!code) return std::unexpected(code.error());
    return static_cast<time::TimeSystem>(*code);
}

// All three members are flagged true, so read_record succeeding means each lambda ran and the
// defaults above were overwritten.
Read<time::ModifiedJulianDate> read_epoch(Reader& reader) {
    std::int64_t days = 0, nanoseconds = 0;
    time::TimeSystem system = time::TimeSystem::UTC;
    const Member members[] = {
        {"days", true, [&](Reader& r) -> Read<void> {
             auto v = r.read_i64();
             if (!v) return std::unexpected(v.error());
             days = *v;
             return {};
         }},
        {"nanoseconds", true, [&](Reader& r) -> Read<void> {
             auto v = r.read_i64();
             if (!v) return std::unexpected(v.error());
             nanoseconds = *v;
             return {};
         }},
        {"time_system", true, [&](Reader& r) -> Read<void> {
             auto v = read_time_system(r);
             if (!v) return std::unexpected(v.error());
             system = *v;
             return {};
         }},
    };
    // The date is built by from_parts only after the whole record has been read.
    if (auto ok = json::read_record(reader, "struct RawModifiedJulianDate",
                                    "struct RawModifiedJulianDate with 3 elements", members);
        !ok)
        return std::unexpected(ok.error());
    return time::ModifiedJulianDate::from_parts(days, nanoseconds, system);
}

// The only member, "inner", must be an array of exactly three numbers, stored in x, y, z order.
Read<CartesianVector> read_vector(Reader& reader) {
    CartesianVector out;
    const Member members[] = {
        {"inner", true, [&](Reader& r) -> Read<void> {
             auto kind = r.peek();
             if (!kind) return std::unexpected(kind.error());
             if (*kind != Kind::Array) return std::unexpected(r.invalid_type("a matrix array"));
             if (auto ok = r.begin_array(); !ok) return ok;
             double* components[] = {&out.x, &out.y, &out.z};
             for (std::size_t i = 0; i < 3; ++i) {
                 auto more = r.next_element();
                 if (!more) return std::unexpected(more.error());
                 // `i` is the count already read, so an array of two numbers gives "invalid length
                 // 2".
                 if (!*more) return std::unexpected(r.error(fmt::format("invalid length {}, expected a matrix array", i)));
                 auto v = r.read_f64();
                 if (!v) return std::unexpected(v.error());
                 *components[i] = *v;
             }
             auto more = r.next_element();
             if (!more) return std::unexpected(more.error());
             // A fourth element gives "invalid length 3", reporting the accepted count rather than
             // the actual length.
             if (*more) return std::unexpected(r.error("invalid length 3, expected a matrix array"));
             return {};
         }},
    };
    if (auto ok = json::read_record(reader, "struct CartesianVector", "struct CartesianVector with 1 element", members);
        !ok)
        return std::unexpected(ok.error());
    return out;
}

// Velocity and acceleration are flagged false, unlike the other three members. A record without
// them leaves those fields as the default-built state holds them.
Read<CartesianState> read_state(Reader& reader) {
    CartesianState out;
    const Member members[] = {
        {"epoch", true, [&](Reader& r) -> Read<void> {
             auto v = read_epoch(r);
             if (!v) return std::unexpected(v.error());
             out.epoch = *v;
             return {};
         }},
        {"position", true, [&](Reader& r) -> Read<void> {
             auto v = read_vector(r);
             if (!v) return std::unexpected(v.error());
             out.position = *v;
             return {};
         }},
        {"velocity", false, [&](Reader& r) -> Read<void> {
             auto v = read_optional_vector(r);
             if (!v) return std::unexpected(v.error());
             out.velocity = *v;
             return {};
         }},
        {"acceleration", false, [&](Reader& r) -> Read<void> {
             auto v = read_optional_vector(r);
             if (!v) return std::unexpected(v.error());
             out.acceleration = *v;
             return {};
         }},
        {"reference_frame", true, [&](Reader& r) -> Read<void> {
             auto v = read_frame(r);
             if (!v) return std::unexpected(v.error());
             out.reference_frame = *v;
             return {};
         }},
    };
    // On success every member lambda that ran has already written into `out`.
    if (auto ok = json::read_record(reader, "struct CartesianState", "struct CartesianState with 5 elements", members);
        !ok)
        return std::unexpected(ok.error());
    return out;
}

}  // namespace tarvelo::elements::json_form
