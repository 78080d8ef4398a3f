#pragma once
// Who keeps an observation that several candidates took during expansion.
#include <cstddef>
#include <optional>
#include <span>

namespace tarvelo::estimation {

// One candidate's hold on an expanded observation, judged against its fit before expansion;
// no statistic when the prediction or the association failed.
struct ExpansionClaim {
    std::size_t candidate = 0;
    std::optional<double> statistic;
};

// The winning candidate index: a single claimant always wins. Of several, ordered by statistic
// (IEEE total order, ties by index; absent statistics last, by index), the first wins only when
// it has a statistic and the runner-up has none or trails by at least 1.0; a near tie is too
// ambiguous to award, so nobody wins.
[[nodiscard]] std::optional<std::size_t> expansion_claim_winner(std::span<const ExpansionClaim> claims);

}  // namespace tarvelo::estimation
