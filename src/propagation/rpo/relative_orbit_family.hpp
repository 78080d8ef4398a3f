#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::propagation {

// The named relative-orbit geometries an RPO planner can occupy; FMC alone is forced motion.
enum class RelativeOrbitFamily : std::uint8_t { NMC = 0, FMC = 1, PERCH = 2, DRIFT = 3 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(RelativeOrbitFamily) {
    using enum RelativeOrbitFamily;
    return std::to_array<EnumMember<RelativeOrbitFamily>>(
        {{NMC, "NMC"}, {FMC, "FMC"}, {PERCH, "Perch", "PERCH"}, {DRIFT, "Drift", "DRIFT"}});
}

[[nodiscard]] constexpr std::string_view to_string(RelativeOrbitFamily value) { return enum_text(value); }

// Whether the family is flown as one ballistic coast after its insertion impulse.
[[nodiscard]] constexpr bool is_pure_coast(RelativeOrbitFamily family) { return family != RelativeOrbitFamily::FMC; }

// The family of a name, ASCII letters compared without case: a member name or one of the
// aliases "natural motion circumnavigation" and "forced motion circumnavigation". Nothing
// is trimmed; any other text gives nothing.
[[nodiscard]] std::optional<RelativeOrbitFamily> relative_orbit_family_from_string(std::string_view name);

}  // namespace tarvelo::propagation
