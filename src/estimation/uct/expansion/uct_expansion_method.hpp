#pragma once
// The strategy of the UCT expansion loop that gates unassigned observations against each refined
// candidate, with its numbers.
#include <cstdint>
#include <string_view>
#include <variant>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

enum class UCTExpansionKind : std::uint8_t { MahalanobisGate = 0, ARRespawn = 1 };

[[nodiscard]] constexpr auto enum_members(UCTExpansionKind) {
    using enum UCTExpansionKind;
    return std::to_array<EnumMember<UCTExpansionKind>>(
        {{MahalanobisGate, "MahalanobisGate"}, {ARRespawn, "ARRespawn"}});
}

// Propagate the candidate to every unassigned observation's epoch and gate by chi-squared.
struct ExpansionMahalanobisGate {
    double gate_chi2 = 9.0;
    bool operator==(const ExpansionMahalanobisGate&) const = default;
};

// When the gate stalls: a fresh admissible region around the candidate, then the gate again.
struct ExpansionARRespawn {
    double gate_chi2 = 0.0;
    double position_sigma = 0.0;  // km, 1-sigma
    double velocity_sigma = 0.0;  // km/s, 1-sigma
    bool operator==(const ExpansionARRespawn&) const = default;
};

struct UCTExpansionMethod {
    using MahalanobisGate = ExpansionMahalanobisGate;
    using ARRespawn = ExpansionARRespawn;

    std::variant<ExpansionMahalanobisGate, ExpansionARRespawn> variant;  // a gate of 9, the balanced default

    [[nodiscard]] UCTExpansionKind kind() const { return static_cast<UCTExpansionKind>(variant.index()); }
    // Floats compare numerically: a NaN field never equals, 0.0 equals -0.0.
    bool operator==(const UCTExpansionMethod&) const = default;
};

[[nodiscard]] inline std::string_view to_string(const UCTExpansionMethod& method) { return enum_text(method.kind()); }

}  // namespace tarvelo::estimation
