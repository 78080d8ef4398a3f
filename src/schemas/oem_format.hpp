#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::schemas {

// The text encoding an OEM is written in.
enum class OEMFormat : std::uint8_t { KVN = 0, XML = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(OEMFormat) {
    using enum OEMFormat;
    return std::to_array<EnumMember<OEMFormat>>({{KVN, "KVN"}, {XML, "XML"}});
}

[[nodiscard]] constexpr std::string_view to_string(OEMFormat value) { return enum_text(value); }

}  // namespace tarvelo::schemas
