#pragma once
// The JSON form of epochs, frames, time systems, vectors and states, written
// compactly in fixed member order and read with the record rules.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/json_reader.hpp"
#include "elements/cartesian_state.hpp"

namespace tarvelo::elements::json_form {

void write_epoch(std::string& out, const time::ModifiedJulianDate& epoch);
void write_vector(std::string& out, const CartesianVector& vector);
void write_optional_vector(std::string& out, const std::optional<CartesianVector>& vector);
void write_state(std::string& out, const CartesianState& state);

[[nodiscard]] json::Read<time::ModifiedJulianDate> read_epoch(json::Reader& reader);
[[nodiscard]] json::Read<frames::ReferenceFrame> read_frame(json::Reader& reader);
[[nodiscard]] json::Read<time::TimeSystem> read_time_system(json::Reader& reader);
[[nodiscard]] json::Read<CartesianVector> read_vector(json::Reader& reader);
[[nodiscard]] json::Read<CartesianState> read_state(json::Reader& reader);
// A unit variant, "NAME" or {"NAME":null}, as its index in `names`.
[[nodiscard]] json::Read<std::uint8_t> read_unit_variant(json::Reader& reader, std::span<const std::string_view> names);

// The buffered forms (a value already held as a tree): a name string, or a one-member
// object whose value is null or an empty object. The error is the bare message.
[[nodiscard]] std::expected<frames::ReferenceFrame, std::string> frame_from_content(const nlohmann::ordered_json& value);
[[nodiscard]] std::expected<time::TimeSystem, std::string> time_system_from_content(const nlohmann::ordered_json& value);

}  // namespace tarvelo::elements::json_form
