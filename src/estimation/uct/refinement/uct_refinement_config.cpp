/*
 * Builds a UCTRefinementConfig from the given settings, or returns a message naming the first
 * setting that fails its check.
 */
#include "estimation/uct/refinement/uct_refinement_config.hpp"

#include <cmath>

#include "common/float_text.hpp"

namespace tarvelo::estimation {

std::expected<UCTRefinementConfig, std::string> UCTRefinementConfig::make(
    bool reject_bad_observations, std::uint64_t max_iterations, std::optional<double> innovation_gate_chi_squared,
    std::optional<InnovationGateEscalation> innovation_gate_escalation, bool estimate_drag, bool estimate_srp) {
    // The iteration cap is checked before the gate, so a call that fails both reports only the
    // cap.
    if (max_iterations == 0) return std::unexpected(std::string("max_iterations must be at least 1"));
    if (innovation_gate_chi_squared) {
        const double gate = *innovation_gate_chi_squared;
        // An absent gate skips this test; written as a negation, it also rejects NaN.
        if (!(std::isfinite(gate) && gate > 0.0)) {
            return std::unexpected("innovation_gate_chi_squared must be finite and positive; got " + text::plain(gate));
        }
    }
    return UCTRefinementConfig{reject_bad_observations, max_iterations,  innovation_gate_chi_squared,
                               innovation_gate_escalation, estimate_drag, estimate_srp};
}

}  // namespace tarvelo::estimation
