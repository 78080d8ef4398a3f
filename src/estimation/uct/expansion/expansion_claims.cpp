/*
 * Picks the winner among claims on one observation.
 */
#include "estimation/uct/expansion/expansion_claims.hpp"

#include <algorithm>
#include <compare>
#include <vector>

namespace tarvelo::estimation {

std::optional<std::size_t> expansion_claim_winner(std::span<const ExpansionClaim> claims) {
    if (claims.empty()) return std::nullopt;
    if (claims.size() == 1) return claims.front().candidate;
    std::vector<ExpansionClaim> order(claims.begin(), claims.end());
    std::ranges::sort(order, [](const ExpansionClaim& a, const ExpansionClaim& b) {
        // Claims with a statistic sort ahead of claims without one.
        if (a.statistic.has_value() != b.statistic.has_value()) return a.statistic.has_value();
        if (a.statistic) {
            const auto c = std::strong_order(*a.statistic, *b.statistic);
            if (c != 0) return c < 0;
        }
        return a.candidate < b.candidate;
    });
    const ExpansionClaim& first = order[0];
    const ExpansionClaim& second = order[1];
    if (!first.statistic) return std::nullopt;
    // Example: statistics 3.2 and 4.5 differ by 1.3, so the first wins; 3.2 and 3.9 differ by only
    // 0.7, so nobody wins.
    if (!second.statistic || *second.statistic - *first.statistic >= 1.0) return first.candidate;
    return std::nullopt;
}

}  // namespace tarvelo::estimation
