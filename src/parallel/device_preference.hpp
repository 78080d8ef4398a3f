#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::parallel {

// The execution device of a batch operation; CPU is the default.
enum class DevicePreference : std::uint8_t { CPU = 0, GPU = 1, Auto = 2 };

[[nodiscard]] constexpr std::string_view to_string(DevicePreference device) {
    constexpr std::string_view names[] = {"CPU", "GPU", "Auto"};
    return names[static_cast<int>(device)];
}

}  // namespace tarvelo::parallel
