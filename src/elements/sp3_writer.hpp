#pragma once
// SP3-c orbit documents of one satellite: a position and a velocity record per
// knot, Earth-fixed (TEME knots turned to ITRF epoch by epoch), epochs in GPS
// time, no resampling.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "elements/cartesian_state.hpp"

namespace tarvelo::elements {

struct SP3Error {
    enum class Kind : std::uint8_t { InvalidSatelliteId, NoStates, Time, Frame, Io };
    Kind kind;
    std::string text;  // full display text
    [[nodiscard]] const std::string& message() const noexcept { return text; }
};

// `satellite_id` must be exactly three characters; the knots TEME or ITRF.
[[nodiscard]] std::expected<std::string, SP3Error> to_sp3_string(std::span<const CartesianState> knots,
                                                                 std::string_view satellite_id);
// The same document written to `path`, replacing it whole.
[[nodiscard]] std::expected<void, SP3Error> write_sp3_file(std::span<const CartesianState> knots,
                                                           const std::filesystem::path& path,
                                                           std::string_view satellite_id);

}  // namespace tarvelo::elements
