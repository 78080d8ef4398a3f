#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::frames {

// How a relative state between two objects is expressed.
enum class RelativeFrame : std::uint8_t {
    Rotating = 0,  // the RIC frame, co-rotating with the reference orbit
    Inertial = 1,  // position and velocity difference in the inertial frame
};

[[nodiscard]] constexpr std::string_view to_string(RelativeFrame frame) {
    return frame == RelativeFrame::Rotating ? "Rotating" : "Inertial";
}

}  // namespace tarvelo::frames
