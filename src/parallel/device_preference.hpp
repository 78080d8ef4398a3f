#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::parallel {

// The execution device of a batch operation; CPU is the default.
enum class DevicePreference : std::uint8_t { CPU = 0, GPU = 1, Auto = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(DevicePreference) {
    using enum DevicePreference;
    return std::to_array<EnumMember<DevicePreference>>({{CPU, "CPU"}, {GPU, "GPU"}, {Auto, "Auto"}});
}

[[nodiscard]] constexpr std::string_view to_string(DevicePreference value) { return enum_text(value); }

}  // namespace tarvelo::parallel
