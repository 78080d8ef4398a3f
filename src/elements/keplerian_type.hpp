#pragma once
// The element theory of an element set and the Earth gravitational parameter it uses.
#include <cstdint>
#include <string_view>

#include "common/constants.hpp"
#include "common/enum_members.hpp"

namespace tarvelo::elements {

// Stored codes; `ephemeris_type_code` gives the two-line element set's ephemeris type.
enum class KeplerianType : std::uint8_t {
    MeanKozaiGP = 0,
    MeanBrouwerGP = 1,
    MeanBrouwerXP = 2,
    MeanKozaiPPT3 = 3,
    Osculating = 4,
};

inline constexpr double WGS72_EARTH_MU = constants::WGS72_MU;  // km^3/s^2
inline constexpr double EGM96_EARTH_MU = constants::EGM96_MU;  // km^3/s^2

[[nodiscard]] constexpr std::uint8_t ephemeris_type_code(KeplerianType type) {
    constexpr std::uint8_t codes[] = {0, 2, 4, 3, 6};
    return codes[static_cast<int>(type)];
}

// The theory of a raw ephemeris type: 2, 3, 4 and 6 name their theories, every other value is Kozai GP.
[[nodiscard]] constexpr KeplerianType keplerian_type_from_ephemeris_type(std::uint8_t ephemeris_type) {
    switch (ephemeris_type) {
        case 2: return KeplerianType::MeanBrouwerGP;
        case 3: return KeplerianType::MeanKozaiPPT3;
        case 4: return KeplerianType::MeanBrouwerXP;
        case 6: return KeplerianType::Osculating;
        default: return KeplerianType::MeanKozaiGP;
    }
}

// WGS-72 for the GP and PPT3 theories, EGM96 for XP and osculating sets.
[[nodiscard]] constexpr double earth_mu_for_element_theory(KeplerianType type) {
    switch (type) {
        case KeplerianType::MeanBrouwerXP:
        case KeplerianType::Osculating: return EGM96_EARTH_MU;
        default: return WGS72_EARTH_MU;
    }
}

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(KeplerianType) {
    using enum KeplerianType;
    return std::to_array<EnumMember<KeplerianType>>({{MeanKozaiGP, "MeanKozaiGP"},
                                                     {MeanBrouwerGP, "MeanBrouwerGP"},
                                                     {MeanBrouwerXP, "MeanBrouwerXP"},
                                                     {MeanKozaiPPT3, "MeanKozaiPPT3"},
                                                     {Osculating, "Osculating"}});
}

[[nodiscard]] constexpr std::string_view to_string(KeplerianType value) { return enum_text(value); }

}  // namespace tarvelo::elements
