/*
 * Names the initial-orbit-determination methods that the uncorrelated-track pipeline dispatches
 * to, and gives the text for each one.
 */
#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::estimation {

// The initial-orbit-determination method the uncorrelated-track pipeline dispatches to.
enum class UCTIODMethod : std::uint8_t { Auto = 0, Gauss = 1, Lambert = 2, HerrickGibbs = 3, Laplace = 4, DoubleR = 5, Gooding = 6, MultiRevGauss = 7, KarimiMortari = 8, ARSeed = 9 };

[[nodiscard]] constexpr std::string_view to_string(UCTIODMethod value) {
    // The array is indexed by the enumerator's number, so its order must follow the enum's
    // declaration. For example, Gooding = 6 reads names[6].
    constexpr std::string_view names[] = {"Auto", "Gauss", "Lambert", "HerrickGibbs", "Laplace", "DoubleR", "Gooding", "MultiRevGauss", "KarimiMortari", "ARSeed"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::estimation
