#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// Sensor modality of a NORVA observation record.
enum class NorvaObservationType : std::uint8_t { Optical = 0, Radar = 1, Doa = 2, Rf = 3 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(NorvaObservationType) {
    using enum NorvaObservationType;
    return std::to_array<EnumMember<NorvaObservationType>>(
        {{Optical, "Optical"}, {Radar, "Radar"}, {Doa, "Doa"}, {Rf, "Rf"}});
}

[[nodiscard]] constexpr std::string_view to_string(NorvaObservationType value) { return enum_text(value); }

}  // namespace tarvelo::estimation
