#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::schemas {

// The text encoding an OEM is written in.
enum class OEMFormat : std::uint8_t { KVN = 0, XML = 1 };

[[nodiscard]] constexpr std::string_view to_string(OEMFormat value) {
    constexpr std::string_view names[] = {"KVN", "XML"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::schemas
