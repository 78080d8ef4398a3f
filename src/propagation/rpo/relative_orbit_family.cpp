/*
 * Turns a text name into a relative-orbit family. It upper-cases ASCII letters, tries each member
 * name, and then tries the two spelled-out aliases. Any other text, including text with extra
 * spaces, gives no value.
 */
#include "propagation/rpo/relative_orbit_family.hpp"

#include <string>

namespace tarvelo::propagation {

std::optional<RelativeOrbitFamily> relative_orbit_family_from_string(std::string_view name) {
    std::string upper(name);
    // Only the bytes a to z are shifted, so "nmc" becomes "NMC", while digits, spaces and
    // non-ASCII bytes pass through unchanged.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const auto& member : members_of<RelativeOrbitFamily>())
        if (upper == member.name) return member.value;
    // Exact whole-string matches only: "NATURAL  MOTION CIRCUMNAVIGATION" with two spaces falls
    // through to nullopt.
    if (upper == "NATURAL MOTION CIRCUMNAVIGATION") return RelativeOrbitFamily::NMC;
    if (upper == "FORCED MOTION CIRCUMNAVIGATION") return RelativeOrbitFamily::FMC;
    return std::nullopt;
}

}  // namespace tarvelo::propagation
