#pragma once
// The JSON form of an ephemeris: its knots, grid metadata, radius bounds and continuous time
// line, written compactly in fixed member order and read with the record rules.
#include <string>
#include <string_view>
#include <utility>

#include "common/json_reader.hpp"
#include "elements/ephemeris.hpp"

namespace tarvelo::elements::json_form {

// A grid step that is not finite is written as null (none).
void write_ephemeris(std::string& out, const Ephemeris& ephemeris);

// The table is restored as stored: nothing is sorted, compared or recomputed but the time
// line's inverse mean tag spacing.
[[nodiscard]] json::Read<Ephemeris> read_ephemeris(json::Reader& reader);
[[nodiscard]] json::Read<UniformGrid> read_uniform_grid(json::Reader& reader);
// null gives none.
[[nodiscard]] json::Read<std::optional<ContinuousTimeline>> read_continuous_timeline(json::Reader& reader);

// Strict value readers shared by the records built on these forms: a number refuses null
// ("f64"), integers name their range ("u32", "i32") and refuse decimals.
[[nodiscard]] json::Read<double> read_number(json::Reader& reader);
[[nodiscard]] json::Read<std::uint32_t> read_u32(json::Reader& reader);
[[nodiscard]] json::Read<std::int32_t> read_i32(json::Reader& reader);
// Whether the next value is null, which is then consumed.
[[nodiscard]] json::Read<bool> take_null(json::Reader& reader);

// A record member whose value `read` gives and that is stored into `target`.
template <typename T, typename R>
[[nodiscard]] json::Member stored(std::string_view name, bool required, T& target, R read) {
    return {name, required, [&target, read](json::Reader& r) -> json::Read<void> {
                auto v = read(r);
                if (!v) return std::unexpected(v.error());
                target = std::move(*v);
                return {};
            }};
}

}  // namespace tarvelo::elements::json_form
