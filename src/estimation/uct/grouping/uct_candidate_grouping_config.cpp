/*
 * Validates grouping settings and builds configs from them. make runs the scoring, assembly and
 * margin checks in order and returns only the first failure as the error text. An optional
 * blocking scope is then checked against the scorer's measurement gates through with_blocking,
 * which returns a changed copy. Per-variant checks dispatch with std::visit and if constexpr, and
 * the presets build their configs directly.
 */
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "estimation/uct/setting_checks.hpp"

namespace tarvelo::estimation {
namespace {

using setting::at_least_one;
using setting::Failure;
using setting::finite_non_negative;
using setting::finite_positive;

// The first failure of a list of checks, run in order and only up to the first failure.
template <typename... Checks>
Failure first_grouping_failure(Checks&&... checks) {
    // Empty means success. The fold over the comma operator calls each check only while no failure
    // is held, so later checks never run once one fails.
    Failure failure;
    ((failure ? void() : void(failure = checks())), ...);
    return failure;
}

// The residuals and the gap must be positive, while the cross-night tolerance may be zero.
Failure check_measurement(const ScoreMeasurementSpace& m) {
    return first_grouping_failure([&] { return finite_positive("max_angular_residual", m.max_angular_residual); },
                    [&] { return finite_positive("max_rate_residual", m.max_rate_residual); },
                    [&] { return finite_positive("max_gap", m.max_gap.in_seconds()); },
                    [&] { return finite_non_negative("cross_night_tolerance", m.cross_night_tolerance.in_seconds()); });
}

Failure check_scoring(const UCTPairScoring& scoring) {
    return std::visit(
        [](const auto& v) -> Failure {
            using V = std::decay_t<decltype(v)>;
            // Each scoring alternative is checked against its own fields. An alternative without
            // settings here gets no branch of its own.
            if constexpr (std::is_same_v<V, ScoreMeasurementSpace>) {
                return check_measurement(v);
            } else if constexpr (std::is_same_v<V, ScoreElementRangeOverlap>) {
                return first_grouping_failure(
                    [&] { return finite_non_negative("semi_major_axis_tolerance", v.semi_major_axis_tolerance); },
                    [&] { return finite_non_negative("eccentricity_tolerance", v.eccentricity_tolerance); },
                    [&] { return finite_non_negative("inclination_tolerance", v.inclination_tolerance); },
                    [&]() -> Failure {
                        // NaN fails both comparisons and infinity fails the upper bound, so this
                        // single test also enforces the "finite" in the message.
                        if (v.min_overlap_fraction >= 0.0 && v.min_overlap_fraction <= 1.0) return std::nullopt;
                        return fmt::format("min_overlap_fraction must be finite and in 0..=1; got {}",
                                           text::plain(v.min_overlap_fraction));
                    });
            } else if constexpr (std::is_same_v<V, ScoreBoundaryValueIOD>) {
                return first_grouping_failure([&] { return finite_positive("max_velocity_residual", v.max_velocity_residual); },
                                [&] { return at_least_one("max_pairs", v.max_pairs); });
            } else if constexpr (std::is_same_v<V, ScoreParticleMahalanobis> ||
                                 std::is_same_v<V, ScoreWeightedParticleMahalanobis>) {
                return finite_positive("gate_chi2", v.gate_chi2);
            } else if constexpr (std::is_same_v<V, ScoreGMM>) {
                return first_grouping_failure([&] { return at_least_one("n_components", v.n_components); },
                                [&] { return finite_positive("gate_distance", v.gate_distance); });
            } else if constexpr (std::is_same_v<V, ScoreJointFitChiSquared>) {
                return first_grouping_failure([&] { return finite_positive("gate_chi2", v.gate_chi2); },
                                [&] { return at_least_one("max_pairs", v.max_pairs); });
            } else {
                // The remaining alternatives carry an embedded measurement block, which is checked
                // before their own gate.
                return first_grouping_failure([&] { return check_measurement(v.measurement); },
                                [&] { return finite_positive("gate_chi2", v.gate_chi2); });
            }
        },
        scoring.variant);
}

Failure check_assembly(const UCTSpanAssembly& assembly) {
    return std::visit(
        [](const auto& v) -> Failure {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, AssembleFitCheckSplit>) {
                return finite_positive("k_sigma", v.k_sigma);
            } else if constexpr (std::is_same_v<V, AssembleJointFitVerify>) {
                return first_grouping_failure([&] { return finite_positive("gate_chi2", v.gate_chi2); },
                                [&] { return at_least_one("max_pairs", v.max_pairs); });
            } else if constexpr (std::is_same_v<V, AssembleTimeOrderedVerify>) {
                // The third argument adds the seconds unit to the message.
                return first_grouping_failure([&] { return finite_positive("score_decay", v.score_decay.in_seconds(), " s"); },
                                [&] { return at_least_one("max_same_sensor_degree", v.max_same_sensor_degree); },
                                [&] { return finite_positive("gate_chi2", v.gate_chi2); },
                                [&] { return at_least_one("max_pairs", v.max_pairs); });
            } else {
                // Alternatives not named above, such as AssembleContradictionSplit, have nothing
                // to check.
                return std::nullopt;
            }
        },
        assembly.variant);
}

// The scope's short-gap stage, or nothing for the scopes without windows.
const BlockSkyRateTime* sky_stage(const UCTPairBlocking& scope) {
    if (const auto* sky = std::get_if<BlockSkyRateTime>(&scope.variant)) return sky;
    if (const auto* both = std::get_if<BlockSkyRateTimeOrOrbitPole>(&scope.variant)) return &both->sky;
    return nullptr;
}

// Blocking is applied before scoring and abstains silently, so a window narrower than the
// scorer's own gate would lose pairs the scorer accepts without any error.
Failure check_scope(const UCTPairScoring& scoring, const UCTPairBlocking& scope) {
    const BlockSkyRateTime* sky = sky_stage(scope);
    const auto gates = scoring.measurement_gates();
    // Only a scope with a sky stage and a scorer with measurement gates can conflict. Any other
    // combination passes.
    if (!sky || !gates) return std::nullopt;
    const auto name = to_string(scoring);
    const double scope_gap = sky->max_gap.in_seconds(), gap = gates->max_gap.in_seconds();
    // The comparisons are strict, so equal values pass. For example, a scorer gap of 1800 s under
    // a blocking gap of 1200 s fails here.
    if (gap > scope_gap)
        return fmt::format(
            "blocking max_gap {} s is narrower than the {} scorer's continuation gap {} s; the pairs between them "
            "would be withheld as cannot-judge",
            text::plain(scope_gap), name, text::plain(gap));
    const double scope_tolerance = sky->cross_night_tolerance.in_seconds();
    const double tolerance = gates->cross_night_tolerance.in_seconds();
    if (tolerance > scope_tolerance)
        return fmt::format(
            "blocking cross_night_tolerance {} s is narrower than the {} scorer's {} s; the folded pairs between "
            "them would be withheld as cannot-judge",
            text::plain(scope_tolerance), name, text::plain(tolerance));
    // The checks run in the order gap, tolerance, angular slack, and only the first conflict is
    // reported.
    if (gates->max_angular_residual > sky->angular_slack)
        return fmt::format(
            "blocking angular_slack {} rad is narrower than the {} scorer's model-error floor {} rad; pairs inside "
            "the scorer's own floor would be withheld as cannot-judge",
            text::plain(sky->angular_slack), name, text::plain(gates->max_angular_residual));
    return std::nullopt;
}

}  // namespace

std::expected<UCTCandidateGroupingConfig, std::string> UCTCandidateGroupingConfig::make(
    UCTPairScoring pair_scoring, UCTSpanAssembly assembly, double ambiguity_score_margin,
    std::optional<ARBounds> ar_bounds, std::optional<AdmissibleRegionSampling> ar_sampling,
    std::optional<UCTLeftoverRecovery> leftover_recovery, std::optional<UCTPairBlocking> blocking) {
    // The settings are validated before construction, so a failed call never yields a partly built
    // config.
    if (auto failure = first_grouping_failure([&] { return check_scoring(pair_scoring); }, [&] { return check_assembly(assembly); },
                                [&] { return finite_non_negative("ambiguity_score_margin", ambiguity_score_margin); }))
        return std::unexpected(std::move(*failure));
    UCTCandidateGroupingConfig config(pair_scoring, assembly, ambiguity_score_margin, leftover_recovery);
    // Bounds and sampling replace the constructor's values only when given.
    if (ar_bounds) config.ar_bounds_ = *ar_bounds;
    if (ar_sampling) config.ar_sampling_ = *ar_sampling;
    if (!blocking) return config;
    // The blocking scope is checked against the scorer's gates, so a window narrower than the
    // scorer fails make as well.
    return config.with_blocking(*blocking);
}

UCTCandidateGroupingConfig UCTCandidateGroupingConfig::default_profile() {
    // Particle Mahalanobis scoring with a gate_chi2 of 16, contradiction-split assembly, a margin
    // of 0.05 and no leftover recovery.
    return {UCTPairScoring{ScoreParticleMahalanobis{16.0}}, UCTSpanAssembly{AssembleContradictionSplit{}}, 0.05,
            std::nullopt};
}

UCTCandidateGroupingConfig UCTCandidateGroupingConfig::measurement_first() {
    // The constructor's second argument carries the span itself, named here as half an hour.
    constexpr time::TimeSpan half_hour{0, 1'800'000'000'000};
    // Built directly rather than through make. The two half-hour spans fill the measurement
    // scorer's time settings.
    return {UCTPairScoring{ScoreMeasurementSpace{0.003, 2.5e-5, half_hour, half_hour}},
            UCTSpanAssembly{AssembleFitCheckSplit{5.0}}, 0.05, std::nullopt};
}

UCTCandidateGroupingConfig UCTCandidateGroupingConfig::accuracy_first() {
    constexpr time::TimeSpan eight_hours{0, 28'800'000'000'000};
    // Weighted particle scoring, verified by joint fit, with leftover recovery over an eight-hour
    // span.
    return {UCTPairScoring{ScoreWeightedParticleMahalanobis{16.0}}, UCTSpanAssembly{AssembleJointFitVerify{100.0, 12}},
            0.05, UCTLeftoverRecovery{eight_hours, 100.0, 8}};
}

std::expected<UCTCandidateGroupingConfig, std::string> UCTCandidateGroupingConfig::with_blocking(
    const UCTPairBlocking& scope) const {
    // The scope is checked against this config's scorer, and the result is a copy, so this config
    // stays unchanged on success and on failure.
    if (auto failure = check_scope(pair_scoring_, scope)) return std::unexpected(std::move(*failure));
    UCTCandidateGroupingConfig copy = *this;
    copy.blocking_ = scope;
    return copy;
}

std::string to_string(const UCTCandidateGroupingConfig& config) {
    return fmt::format("UCTCandidateGroupingConfig(pair_scoring='{}', assembly='{}', ambiguity_score_margin={})",
                       to_string(config.pair_scoring()), to_string(config.assembly()),
                       text::plain(config.ambiguity_score_margin()));
}

}  // namespace tarvelo::estimation
