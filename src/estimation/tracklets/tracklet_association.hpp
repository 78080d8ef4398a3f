#pragma once
// Association of one tracklet with the satellites of a catalogue through whole-arc statistics:
// for every residual channel that every observation carries, a least-squares line through the
// observed-minus-predicted series gives a mean offset and a rate offset, each gated against
// three nested cutoffs. The worst tier reached is the confidence; beyond the loosest cutoff
// the pairing is rejected. This grades a whole arc, unlike the per-observation gates of
// config::AssociationConfig.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/satellite/observation_residuals.hpp"
#include "bodies/sensor/association_confidence.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "estimation/tracklets/tracklet.hpp"

namespace tarvelo::estimation {

using bodies::AssociationConfidence;

// One gated statistic: |statistic| and the three cutoffs of its family.
struct AssociationGate {
    double magnitude = 0.0;
    double high = 0.0;
    double medium = 0.0;
    double low = 0.0;
};

// The aggregate offset of an arc from one satellite's predicted track. The optional fields
// come in groups present together: the six angular fields; range with range_slope;
// range_rate alone; tdoa with tdoa_slope; fdoa with fdoa_slope. Right-ascension terms are
// scaled by the cosine of the arc's mean declination.
struct TrackletResidual {
    std::optional<double> angular_position;       // rad, >= 0
    std::optional<double> angular_rate;           // rad/s, >= 0
    std::optional<double> right_ascension;        // rad
    std::optional<double> declination;            // rad
    std::optional<double> right_ascension_slope;  // rad/s
    std::optional<double> declination_slope;      // rad/s
    std::optional<double> range;                  // km
    std::optional<double> range_slope;            // km/s
    std::optional<double> range_rate;             // km/s
    std::optional<double> tdoa;                   // s
    std::optional<double> tdoa_slope;             // s/s
    std::optional<double> fdoa;                   // Hz
    std::optional<double> fdoa_slope;             // Hz/s
    time::ModifiedJulianDate mid_epoch;
    std::uint64_t observation_count = 0;
};

// Nine families of three cutoffs (high, medium, low); `low` is the largest offset accepted, or
// for an arc whose sensors state their noise, NOISE_GATE_SIGMAS of that noise where larger.
// The FDOA families have no built-in value: the hertz of FDOA per km/s of range-rate error is
// the carrier frequency, which a residual does not carry, so an unset family (any of its three
// cutoffs unset) is reported but not gated. Nothing checks the values.
struct TrackletArc;

// How many of its noise sigmas a statistic may lie from zero and still be matched.
inline constexpr double NOISE_GATE_SIGMAS = 5.0;

struct TrackletAssociationConfig {
    double high_angle = 1e-4, medium_angle = 1e-3, low_angle = 1e-2;                    // rad
    double high_angle_rate = 1e-7, medium_angle_rate = 1e-6, low_angle_rate = 1e-5;     // rad/s
    double high_range = 5.0, medium_range = 50.0, low_range = 500.0;                    // km
    double high_range_slope = 0.001, medium_range_slope = 0.01, low_range_slope = 0.1;  // km/s
    double high_range_rate = 0.001, medium_range_rate = 0.01, low_range_rate = 0.1;     // km/s
    // The range cutoffs at the speed of light, to two significant digits.
    double high_tdoa = 1.7e-5, medium_tdoa = 1.7e-4, low_tdoa = 1.7e-3;            // s
    double high_tdoa_slope = 3.3e-9, medium_tdoa_slope = 3.3e-8, low_tdoa_slope = 3.3e-7;  // s/s
    std::optional<double> high_fdoa, medium_fdoa, low_fdoa;                           // Hz
    std::optional<double> high_fdoa_slope, medium_fdoa_slope, low_fdoa_slope;         // Hz/s

    using Triple = std::array<double, 3>;
    // The five given families; TDOA keeps its fixed cutoffs and FDOA stays unset.
    [[nodiscard]] static TrackletAssociationConfig make(const Triple& angle, const Triple& angle_rate,
                                                        const Triple& range, const Triple& range_slope,
                                                        const Triple& range_rate);

    // The gates of the statistics the residual carries, in family order.
    [[nodiscard]] std::vector<AssociationGate> active_gates(const TrackletResidual& residual) const;
    // The worst tier over the gates (comparisons inclusive); nothing when a magnitude is above
    // its low cutoff or NaN, and when there is no gate at all.
    [[nodiscard]] static std::optional<AssociationConfidence> grade(std::span<const AssociationGate> gates);
    // A copy whose low cutoffs are at least NOISE_GATE_SIGMAS of the arc's noise sigmas, so that an
    // arc of noisy sensors is matched to its own object whenever the noise allows; the tiers
    // inside the low cutoffs stay as configured.
    [[nodiscard]] TrackletAssociationConfig widened_to_noise(const TrackletArc& arc) const;
    // The largest magnitude / low over the gates (the magnitude itself where low <= 0), from 0,
    // NaN ignored: the ranking of accepted pairings, smaller is better.
    [[nodiscard]] static double normalized_offset(std::span<const AssociationGate> gates);
};

struct TrackletAssociation {
    std::string satellite_id;
    TrackletResidual residual;
    AssociationConfidence confidence = AssociationConfidence::High;
};

// The ranking form of an association.
struct TrackletCandidate {
    TrackletAssociation association;
    double normalized_offset = 0.0;
};

// The per-arc values computed once before any satellite is scored.
struct TrackletArc {
    std::vector<double> time_offsets;  // s from the first observation, list order
    double cos_mean_declination = 1.0;  // exactly 1 unless every observation has a declination
    // The 1-sigma of each gated statistic from the noise the sensors state (root mean square over
    // the observations, present only when every observation states it): the mean of n values has
    // sigma / sqrt(n), the slope of a line over the offsets sigma / sqrt(sum (t - mean t)^2).
    std::optional<double> angle_sigma, angle_rate_sigma, range_sigma, range_slope_sigma, range_rate_sigma;

    // Never fails: an empty list gives no offsets; an epoch difference the time tables cannot
    // form gives a NaN offset, which no gate accepts.
    [[nodiscard]] static TrackletArc make(const std::vector<bodies::Observation>& observations);
};

// The line fits of a residual series in observation order; nothing when the series supports no
// statistic (fewer than two residuals, a count that differs from the offsets, no group fitted).
[[nodiscard]] std::optional<TrackletResidual> tracklet_arc_linear_fits(
    const std::vector<bodies::ObservationResidual>& residuals, const std::vector<double>& time_offsets,
    double cos_mean_declination);

// The fits of a residual series, gated and ranked; nothing when the series is empty of
// statistics or the gates reject.
[[nodiscard]] std::optional<TrackletCandidate> score_residual_series(
    const std::string& satellite_id, const std::vector<bodies::ObservationResidual>& residuals,
    const TrackletArc& arc, const TrackletAssociationConfig& config);

// Read-only inputs shared by every member of one association call.
struct TrackletAssociationContext {
    const bodies::ResidualInputs& inputs;
    const TrackletArc& arc;
    const TrackletAssociationConfig& config;
};

// One member: its residuals over the prepared inputs, fitted, gated and ranked. A member
// that cannot be predicted, or whose fits are empty or rejected, yields nothing.
[[nodiscard]] std::optional<TrackletCandidate> tracklet_associations_parallel_body(
    const std::pair<std::string, const bodies::Satellite*>& member, const TrackletAssociationContext& context);

// The satellites of the constellation the tracklet could be, best (smallest normalized offset)
// first; equal offsets keep the members' ascending id order. Never fails: a failed
// preparation of the observations gives an empty list. Runs the members on the worker pool.
[[nodiscard]] std::vector<TrackletAssociation> get_associations(
    const Tracklet& tracklet, const bodies::Constellation& constellation,
    const std::optional<TrackletAssociationConfig>& config = std::nullopt);

// Sorts candidates stably by ascending normalized offset under the IEEE-754 total order.
void sort_by_normalized_offset(std::vector<TrackletCandidate>& candidates);

}  // namespace tarvelo::estimation
