/*
 * Grades an observation residual channel by channel against nested high, medium and low cutoffs
 * and turns the grade into a scored association. grade_residual folds each present channel into
 * one shared worst tier and largest graded value through a single lambda. It returns nothing at
 * the first channel beyond its low cutoff. associate_observation converts the observation to TEME,
 * forms the residual against the expected state and grades it.
 */
#include "bodies/sensor/observation_association.hpp"

#include <algorithm>
#include <cmath>

namespace tarvelo::bodies {

std::optional<ResidualGrade> grade_residual(const config::AssociationConfig& t, const ObservationResidual& r) {
    AssociationConfidence worst = AssociationConfidence::High;
    double score = 0.0;
    bool graded = false;
    // False when x lies beyond the low cutoff or is NaN.
    const auto grade = [&](double x, double high, double medium, double low) {
        // The lambda updates worst, score and graded, all captured by reference; every comparison
        // with NaN is false, so NaN reaches the rejection branch.
        AssociationConfidence tier;
        if (x <= high)
            tier = AssociationConfidence::High;
        else if (x <= medium)
            tier = AssociationConfidence::Medium;
        else if (x <= low)
            tier = AssociationConfidence::Low;
        else
            return false;
        worst = std::max(worst, tier);
        // The first graded channel sets the score outright and later ones keep the largest; e.g.
        // range 0.4 km then range rate 0.02 km/s gives a score of 0.4.
        score = graded ? std::max(score, x) : x;
        graded = true;
        return true;
    };
    // Range takes precedence: the cross-line-of-sight closure is graded against the range cutoffs
    // only when range is absent.
    const std::optional<double> range = r.range ? r.range : r.cross_line_of_sight;
    if (range && !grade(std::abs(*range), t.high_range, t.medium_range, t.low_range)) return std::nullopt;
    if (r.range_rate && !grade(std::abs(*r.range_rate), t.high_range_rate, t.medium_range_rate, t.low_range_rate))
        return std::nullopt;
    std::optional<double> angle_rate;
    // Example: rate deltas of 3e-5 and 4e-5 rad/s combine to 5e-5 rad/s; a single delta uses its
    // magnitude alone.
    if (r.right_ascension_rate && r.declination_rate)
        angle_rate = std::sqrt(*r.right_ascension_rate * *r.right_ascension_rate +
                               *r.declination_rate * *r.declination_rate);
    else if (r.right_ascension_rate)
        angle_rate = std::abs(*r.right_ascension_rate);
    else if (r.declination_rate)
        angle_rate = std::abs(*r.declination_rate);
    if (angle_rate && !grade(*angle_rate, t.high_angle_rate, t.medium_angle_rate, t.low_angle_rate))
        return std::nullopt;
    if (r.fdoa && !grade(std::abs(*r.fdoa), t.high_fdoa, t.medium_fdoa, t.low_fdoa)) return std::nullopt;
    // A residual with no gradable channel is rejected rather than reported as High with score
    // zero.
    if (!graded) return std::nullopt;
    return ResidualGrade{worst, score};
}

std::optional<ResidualGrade> grade_residual(const ObservationResidual& residual) {
    return grade_residual(config::association_tiers(), residual);
}

std::expected<std::optional<ScoredAssociation>, ObservationError> associate_observation(
    const Observation& observation, const std::string& satellite_id, const elements::CartesianState& expected) {
    auto teme = observation.to_teme();
    if (!teme) return std::unexpected(teme.error());
    auto residual = ObservationResidual::from_expected_state(*teme, expected);
    if (!residual) return std::unexpected(residual.error());
    const auto grade = grade_residual(*residual);
    // A rejection is a successful empty result, kept apart from the error path so callers can tell
    // a poor match from a failure.
    if (!grade) return std::optional<ScoredAssociation>{};
    return ScoredAssociation{{std::move(*residual), observation.id, satellite_id, grade->confidence}, grade->score};
}

}  // namespace tarvelo::bodies
