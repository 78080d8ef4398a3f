/*
 * Integer helpers on the compiler's __int128 for day and nanosecond arithmetic. floor_div and
 * floor_mod round toward negative infinity, and saturate_i64 clamps a value to 64 bits.
 */
#pragma once
// Floor division and saturation helpers over 128-bit integers.
#include <cstdint>
#include <limits>

namespace tarvelo::time::detail {

using i128 = __int128;

[[nodiscard]] constexpr i128 floor_div(i128 a, i128 b) {
    const i128 q = a / b;
    // Example: -7 / 2 truncates to -3. The remainder is nonzero and the signs differ, so the
    // result is -4.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The result takes the sign of b: floor_mod(-7, 2) is 1.
[[nodiscard]] constexpr i128 floor_mod(i128 a, i128 b) { return a - floor_div(a, b) * b; }

[[nodiscard]] constexpr std::int64_t saturate_i64(i128 value) {
    constexpr i128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr i128 hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value < lo ? lo : (value > hi ? hi : value));
}

}  // namespace tarvelo::time::detail
