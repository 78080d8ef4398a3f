/*
 * Declares the ten initial-orbit-determination method values, numbered 0 to 9, and pairs each with
 * its printable text.
 */
#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// The initial-orbit-determination method the uncorrelated-track pipeline dispatches to.
enum class UCTIODMethod : std::uint8_t { Auto = 0, Gauss = 1, Lambert = 2, HerrickGibbs = 3, Laplace = 4, DoubleR = 5, Gooding = 6, MultiRevGauss = 7, KarimiMortari = 8, ARSeed = 9 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(UCTIODMethod) {
    using enum UCTIODMethod;
    // Entries follow declaration order, so each entry's position equals its member's underlying
    // value, and each text spells the member exactly as declared.
    return std::to_array<EnumMember<UCTIODMethod>>({{Auto, "Auto"},
                                                    {Gauss, "Gauss"},
                                                    {Lambert, "Lambert"},
                                                    {HerrickGibbs, "HerrickGibbs"},
                                                    {Laplace, "Laplace"},
                                                    {DoubleR, "DoubleR"},
                                                    {Gooding, "Gooding"},
                                                    {MultiRevGauss, "MultiRevGauss"},
                                                    {KarimiMortari, "KarimiMortari"},
                                                    {ARSeed, "ARSeed"}});
}

// Returns the text that the table above pairs with the value, looked up through enum_text.
[[nodiscard]] constexpr std::string_view to_string(UCTIODMethod value) { return enum_text(value); }

}  // namespace tarvelo::estimation
