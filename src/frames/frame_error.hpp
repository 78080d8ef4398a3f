#pragma once
// The error family of the frame transforms; message() is the complete display text.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "frames/reference_frame.hpp"

namespace tarvelo::frames {

struct FrameError {
    enum class Kind : std::uint8_t {
        UnsupportedFrame,  // a frame (pair) without a transform, RIC among them
        EarthOrientation,  // a time conversion or Earth-orientation table failure
        DegenerateState,   // a reference state that defines no RIC axes
    };
    Kind kind;
    std::string text;

    [[nodiscard]] const std::string& message() const noexcept { return text; }

    [[nodiscard]] static FrameError unsupported_pair(ReferenceFrame from, ReferenceFrame to) {
        return {Kind::UnsupportedFrame,
                fmt::format("Unsupported reference frame transformation from {} to {}", to_string(from), to_string(to))};
    }
    [[nodiscard]] static FrameError earth_orientation(std::string text) {
        return {Kind::EarthOrientation, std::move(text)};
    }
    [[nodiscard]] static FrameError degenerate(std::string text) { return {Kind::DegenerateState, std::move(text)}; }
};

}  // namespace tarvelo::frames
