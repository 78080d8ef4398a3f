#pragma once
// Everything candidate grouping is told: the pair scorer, the span assembly, the ambiguity margin,
// the admissible-region settings of the hypothesis clouds, the optional leftover recovery and the
// pair-space blocking scope. A configuration holds only checked values, and its scope is never
// narrower than its scorer's own gates, so blocking withholds no pair the scorer could accept.
#include <expected>
#include <optional>
#include <string>

#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/grouping/uct_leftover_recovery.hpp"
#include "estimation/uct/grouping/uct_pair_scoring.hpp"
#include "estimation/uct/grouping/uct_span_assembly.hpp"
#include "estimation/uct/pair_blocking/uct_pair_blocking.hpp"

namespace tarvelo::estimation {

class UCTCandidateGroupingConfig {
public:
    // The scorer's settings, then the assembly's (each in argument order), then the margin, then
    // the scope through with_blocking; the first failure is the error. Absent settings take the
    // defaults: 150 km, 50000 km, 0.99 and 5 sigma; 256 Halton particles; no recovery; no scope.
    [[nodiscard]] static std::expected<UCTCandidateGroupingConfig, std::string> make(
        UCTPairScoring pair_scoring, UCTSpanAssembly assembly, double ambiguity_score_margin = 0.05,
        std::optional<ARBounds> ar_bounds = std::nullopt,
        std::optional<AdmissibleRegionSampling> ar_sampling = std::nullopt,
        std::optional<UCTLeftoverRecovery> leftover_recovery = std::nullopt,
        std::optional<UCTPairBlocking> blocking = std::nullopt);

    // Particle Mahalanobis (16) with contradiction splitting.
    [[nodiscard]] static UCTCandidateGroupingConfig default_profile();
    // Measurement-space gates (0.003 rad, 2.5e-5 rad/s, 1800 s, 1800 s) with fit-check splitting.
    [[nodiscard]] static UCTCandidateGroupingConfig measurement_first();
    // Weighted particle Mahalanobis (16), joint-fit verification (100, 12 pairs) and leftover
    // recovery (8 h, 100, 8 pairs).
    [[nodiscard]] static UCTCandidateGroupingConfig accuracy_first();

    // A copy behind `scope` when each of the scope's continuation gap, cross-night tolerance and
    // angular slack is at least the scorer's declared gate; else the first narrower window's text.
    [[nodiscard]] std::expected<UCTCandidateGroupingConfig, std::string> with_blocking(
        const UCTPairBlocking& scope) const;

    [[nodiscard]] const UCTPairScoring& pair_scoring() const { return pair_scoring_; }
    [[nodiscard]] const UCTSpanAssembly& assembly() const { return assembly_; }
    [[nodiscard]] double ambiguity_score_margin() const { return ambiguity_score_margin_; }
    [[nodiscard]] const ARBounds& ar_bounds() const { return ar_bounds_; }
    [[nodiscard]] const AdmissibleRegionSampling& ar_sampling() const { return ar_sampling_; }
    [[nodiscard]] const std::optional<UCTLeftoverRecovery>& leftover_recovery() const { return leftover_recovery_; }
    [[nodiscard]] const UCTPairBlocking& blocking() const { return blocking_; }

private:
    UCTCandidateGroupingConfig(UCTPairScoring pair_scoring, UCTSpanAssembly assembly, double margin,
                               std::optional<UCTLeftoverRecovery> leftover_recovery)
        : pair_scoring_(pair_scoring),
          assembly_(assembly),
          ambiguity_score_margin_(margin),
          leftover_recovery_(leftover_recovery) {}

    UCTPairScoring pair_scoring_;
    UCTSpanAssembly assembly_;
    double ambiguity_score_margin_ = 0.05;
    ARBounds ar_bounds_{};
    AdmissibleRegionSampling ar_sampling_{};
    std::optional<UCTLeftoverRecovery> leftover_recovery_;
    UCTPairBlocking blocking_{};
};

// The configuration's setting text: "UCTCandidateGroupingConfig(pair_scoring='{}', assembly='{}',
// ambiguity_score_margin={})".
[[nodiscard]] std::string to_string(const UCTCandidateGroupingConfig& config);

}  // namespace tarvelo::estimation
