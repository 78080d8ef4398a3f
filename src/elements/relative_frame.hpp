#pragma once
// The axes of a relative state: the origin's rotating RIC axes or the inertial axes.
#include <cstdint>

namespace tarvelo::elements {

enum class RelativeFrame : std::uint8_t { Rotating = 0, Inertial = 1 };

}  // namespace tarvelo::elements
