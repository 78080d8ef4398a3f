#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::time {

// The time scale of an epoch.
enum class TimeSystem : std::uint8_t { UTC = 0, TAI = 1, TT = 2, UT1 = 3, TDB = 4, GPS = 5 };

[[nodiscard]] constexpr std::string_view to_string(TimeSystem system) {
    constexpr std::string_view names[] = {"UTC", "TAI", "TT", "UT1", "TDB", "GPS"};
    return names[static_cast<int>(system)];
}

}  // namespace tarvelo::time
