#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::data {

// When a stale managed file is refreshed relative to the return of the call that found it stale.
enum class DataRefreshMode : std::uint8_t { Background = 0, Blocking = 1 };

[[nodiscard]] constexpr std::string_view to_string(DataRefreshMode mode) {
    return mode == DataRefreshMode::Background ? "Background" : "Blocking";
}

}  // namespace tarvelo::data
