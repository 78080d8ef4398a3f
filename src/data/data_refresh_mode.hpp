#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::data {

// When a stale managed file is refreshed relative to the return of the call that found it stale.
enum class DataRefreshMode : std::uint8_t { Background = 0, Blocking = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(DataRefreshMode) {
    using enum DataRefreshMode;
    return std::to_array<EnumMember<DataRefreshMode>>({{Background, "Background"}, {Blocking, "Blocking"}});
}

[[nodiscard]] constexpr std::string_view to_string(DataRefreshMode value) { return enum_text(value); }

}  // namespace tarvelo::data
