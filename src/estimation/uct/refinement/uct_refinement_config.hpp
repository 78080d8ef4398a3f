#pragma once
// The estimator settings the UCT refinement stage applies to each candidate span. The defaults
// suit spans of tens of observations seeded from one rough hypothesis: many batch iterations,
// no outlier rejection and no innovation gate (an early gate collapse would reject the rest of
// the arc), and no escalation unless one sized to the arc is given.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "estimation/filters/kalman_common.hpp"

namespace tarvelo::estimation {

struct UCTRefinementConfig {
    bool reject_bad_observations = false;                               // BLS only
    std::uint64_t max_iterations = 50;                                  // BLS only, at least 1
    std::optional<double> innovation_gate_chi_squared;                  // UKF and EKF; none is ungated
    std::optional<InnovationGateEscalation> innovation_gate_escalation;  // only with a gate
    bool estimate_drag = false;
    bool estimate_srp = false;

    // Fails on a zero iteration cap, then on a gate that is not finite and positive.
    [[nodiscard]] static std::expected<UCTRefinementConfig, std::string> make(
        bool reject_bad_observations, std::uint64_t max_iterations, std::optional<double> innovation_gate_chi_squared,
        std::optional<InnovationGateEscalation> innovation_gate_escalation, bool estimate_drag, bool estimate_srp);
};

}  // namespace tarvelo::estimation
