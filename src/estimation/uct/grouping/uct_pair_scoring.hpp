#pragma once
// How UCT candidate grouping scores a pair of tracklets, with the scorer's settings. A scorer
// answers compatible, incompatible or cannot-judge; missing evidence abstains. The settings are
// stored unchecked; the grouping configuration enforces their domains.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "common/enum_members.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

enum class UCTPairScoringKind : std::uint8_t {
    MeasurementSpace = 0,
    ElementRangeOverlap = 1,
    BoundaryValueIOD = 2,
    ParticleMahalanobis = 3,
    WeightedParticleMahalanobis = 4,
    GMM = 5,
    JointFitChiSquared = 6,
    MeasurementThenParticle = 7,
};

[[nodiscard]] constexpr auto enum_members(UCTPairScoringKind) {
    using enum UCTPairScoringKind;
    return std::to_array<EnumMember<UCTPairScoringKind>>({{MeasurementSpace, "MeasurementSpace"},
                                                          {ElementRangeOverlap, "ElementRangeOverlap"},
                                                          {BoundaryValueIOD, "BoundaryValueIOD"},
                                                          {ParticleMahalanobis, "ParticleMahalanobis"},
                                                          {WeightedParticleMahalanobis, "WeightedParticleMahalanobis"},
                                                          {GMM, "GMM"},
                                                          {JointFitChiSquared, "JointFitChiSquared"},
                                                          {MeasurementThenParticle, "MeasurementThenParticle"}});
}

// Same-sensor continuation of a great-circle or quadratic motion fit, without an orbit solve.
struct ScoreMeasurementSpace {
    double max_angular_residual = 0.0;  // rad, five-sigma model-error envelope
    double max_rate_residual = 0.0;     // rad/s
    time::TimeSpan max_gap;
    time::TimeSpan cross_night_tolerance;
    bool operator==(const ScoreMeasurementSpace&) const = default;
};
// Admissible-region clouds compared in osculating element-range space.
struct ScoreElementRangeOverlap {
    double semi_major_axis_tolerance = 0.0;  // km
    double eccentricity_tolerance = 0.0;
    double inclination_tolerance = 0.0;  // rad
    double min_overlap_fraction = 0.0;
    bool operator==(const ScoreElementRangeOverlap&) const = default;
};
// Lambert boundary-value transfers scored by their endpoint velocity residual.
struct ScoreBoundaryValueIOD {
    double max_velocity_residual = 0.0;  // km/s
    std::uint64_t max_pairs = 0;
    bool operator==(const ScoreBoundaryValueIOD&) const = default;
};
// Propagated particles scored by their combined-covariance Mahalanobis distance.
struct ScoreParticleMahalanobis {
    double gate_chi2 = 16.0;
    bool operator==(const ScoreParticleMahalanobis&) const = default;
};
// Particle-pair likelihoods marginalized with the hypothesis weights.
struct ScoreWeightedParticleMahalanobis {
    double gate_chi2 = 0.0;
    bool operator==(const ScoreWeightedParticleMahalanobis&) const = default;
};
// Propagated clouds scored with a Gaussian-mixture (Bhattacharyya) distance.
struct ScoreGMM {
    std::uint64_t n_components = 0;
    double gate_distance = 0.0;
    bool operator==(const ScoreGMM&) const = default;
};
// One joint batch fit over the union of both tracklets.
struct ScoreJointFitChiSquared {
    double gate_chi2 = 0.0;
    std::uint64_t max_pairs = 0;
    bool operator==(const ScoreJointFitChiSquared&) const = default;
};
// The measurement stage first (its verdicts are final), its abstentions to the particle stage.
struct ScoreMeasurementThenParticle {
    ScoreMeasurementSpace measurement;
    double gate_chi2 = 0.0;
    bool operator==(const ScoreMeasurementThenParticle&) const = default;
};

struct UCTPairScoring {
    std::variant<ScoreMeasurementSpace, ScoreElementRangeOverlap, ScoreBoundaryValueIOD, ScoreParticleMahalanobis,
                 ScoreWeightedParticleMahalanobis, ScoreGMM, ScoreJointFitChiSquared, ScoreMeasurementThenParticle>
        variant = ScoreParticleMahalanobis{};  // the evidence-selected default

    [[nodiscard]] UCTPairScoringKind kind() const { return static_cast<UCTPairScoringKind>(variant.index()); }
    // The measurement gates of the two measurement-space scorers; the orbit-hypothesis scorers
    // compare propagated states and declare no time gate.
    [[nodiscard]] std::optional<ScoreMeasurementSpace> measurement_gates() const {
        if (const auto* m = std::get_if<ScoreMeasurementSpace>(&variant)) return *m;
        if (const auto* m = std::get_if<ScoreMeasurementThenParticle>(&variant)) return m->measurement;
        return std::nullopt;
    }
    bool operator==(const UCTPairScoring&) const = default;
};

[[nodiscard]] inline std::string_view to_string(const UCTPairScoring& scoring) { return enum_text(scoring.kind()); }

}  // namespace tarvelo::estimation
