/*
 * Builds a leftover-recovery setting only from values that pass its checks. Each check yields an
 * optional failure text; the first failure in field order is returned, otherwise the three values
 * as given.
 */
#include "estimation/uct/grouping/uct_leftover_recovery.hpp"

#include "estimation/uct/setting_checks.hpp"

namespace tarvelo::estimation {

std::expected<UCTLeftoverRecovery, std::string> UCTLeftoverRecovery::make(time::TimeSpan max_extrapolation,
                                                                        double gate_chi2, std::uint64_t max_pairs) {
    // All three checks are built before the loop inspects any of them, so the loop's order, and
    // not the evaluation order, decides which failure is reported.
    for (const auto& failure : {setting::finite_non_negative("max_extrapolation", max_extrapolation.in_seconds(), " s"),
                                setting::finite_positive("gate_chi2", gate_chi2),
                                setting::at_least_one("max_pairs", max_pairs)})
        if (failure) return std::unexpected(*failure);
    return UCTLeftoverRecovery{max_extrapolation, gate_chi2, max_pairs};
}

}  // namespace tarvelo::estimation
