/*
 * Lists the reasons a batch least-squares solve can stop, with their display texts. enum_members
 * pairs each member with its text in code order, and to_string gets the text through the shared
 * enum_text helper instead of a switch.
 */
#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// Why a batch least-squares solve stopped.
enum class BLSTerminationReason : std::uint8_t { Converged = 0, DampingExhausted = 1, IterationLimit = 2, Stalled = 3 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(BLSTerminationReason) {
    using enum BLSTerminationReason;
    // The entries follow the enum's values, 0 to 3, and each text is spelled exactly as its
    // member.
    return std::to_array<EnumMember<BLSTerminationReason>>({{Converged, "Converged"},
                                                            {DampingExhausted, "DampingExhausted"},
                                                            {IterationLimit, "IterationLimit"},
                                                            {Stalled, "Stalled"}});
}

// The text comes from enum_text in common/enum_members.hpp.
[[nodiscard]] constexpr std::string_view to_string(BLSTerminationReason value) { return enum_text(value); }

}  // namespace tarvelo::estimation
