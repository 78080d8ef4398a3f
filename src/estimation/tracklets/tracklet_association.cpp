/*
 * Scores one tracklet against every satellite of a constellation. get_associations prepares the
 * residual inputs and a TrackletArc once. Then, on the worker pool, each satellite's residuals are
 * fitted channel by channel with lines against the arc's offsets, gated by a configuration widened
 * to the arc's stated noise, and graded. Each worker writes only its own slot. The accepted
 * candidates are stably sorted by normalized offset, and the inputs, arc and configuration are
 * shared read-only through TrackletAssociationContext.
 */
#include "estimation/tracklets/tracklet_association.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <tuple>

#include "elements/ephemeris.hpp"
#include "parallel/pool.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::ObservationResidual;
using ResidualChannel = std::optional<double> ObservationResidual::*;

struct LineFit {
    double mean = 0.0;
    double slope = 0.0;
};

// Least-squares line of one channel against the offsets; nothing unless every residual carries
// the channel and the time axis is not degenerate.
std::optional<LineFit> fit_channel(const std::vector<ObservationResidual>& residuals,
                                   const std::vector<double>& t, ResidualChannel channel) {
    const auto n = static_cast<double>(residuals.size());
    double st = 0.0, sy = 0.0, sty = 0.0, stt = 0.0;
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        const auto& y = residuals[i].*channel;
        if (!y) return std::nullopt;
        st += t[i];
        sy += *y;
        sty += t[i] * *y;
        stt += t[i] * t[i];
    }
    // The mean is sy / n, the line's value at the mean offset rather than its intercept at t = 0.
    // Example: t = 0, 10, 20 with y = 1, 2, 3 gives d = 1500 - 900 = 600, slope (240 - 180) / 600
    // = 0.1 and mean 2. Equal offsets make d zero. A NaN offset makes d NaN, which passes this
    // test and leaves a NaN slope.
    const double d = n * stt - st * st;
    if (std::abs(d) < 1e-18) return std::nullopt;
    return LineFit{sy / n, (n * sty - st * sy) / d};
}

void add_gate(std::vector<AssociationGate>& gates, const std::optional<double>& statistic, double high, double medium,
              double low) {
    // Taking the absolute value lets offsets of either sign share one set of cutoffs. An absent
    // statistic adds no gate.
    if (statistic) gates.push_back({std::abs(*statistic), high, medium, low});
}

void add_optional_gate(std::vector<AssociationGate>& gates, const std::optional<double>& statistic,
                       const std::optional<double>& high, const std::optional<double>& medium,
                       const std::optional<double>& low) {
    if (high && medium && low) add_gate(gates, statistic, *high, *medium, *low);
}

}  // namespace

TrackletAssociationConfig TrackletAssociationConfig::make(const Triple& angle, const Triple& angle_rate,
                                                          const Triple& range, const Triple& range_slope,
                                                          const Triple& range_rate) {
    TrackletAssociationConfig c;
    std::tie(c.high_angle, c.medium_angle, c.low_angle) = std::tuple(angle[0], angle[1], angle[2]);
    std::tie(c.high_angle_rate, c.medium_angle_rate, c.low_angle_rate) =
        std::tuple(angle_rate[0], angle_rate[1], angle_rate[2]);
    std::tie(c.high_range, c.medium_range, c.low_range) = std::tuple(range[0], range[1], range[2]);
    std::tie(c.high_range_slope, c.medium_range_slope, c.low_range_slope) =
        std::tuple(range_slope[0], range_slope[1], range_slope[2]);
    std::tie(c.high_range_rate, c.medium_range_rate, c.low_range_rate) =
        std::tuple(range_rate[0], range_rate[1], range_rate[2]);
    return c;
}

std::vector<AssociationGate> TrackletAssociationConfig::active_gates(const TrackletResidual& r) const {
    std::vector<AssociationGate> gates;
    // There are nine families, so there are at most nine gates. Which gates exist depends on which
    // residual groups were fitted; grade's result does not depend on their order.
    gates.reserve(9);
    add_gate(gates, r.angular_position, high_angle, medium_angle, low_angle);
    add_gate(gates, r.angular_rate, high_angle_rate, medium_angle_rate, low_angle_rate);
    add_gate(gates, r.range, high_range, medium_range, low_range);
    add_gate(gates, r.range_slope, high_range_slope, medium_range_slope, low_range_slope);
    add_gate(gates, r.range_rate, high_range_rate, medium_range_rate, low_range_rate);
    add_gate(gates, r.tdoa, high_tdoa, medium_tdoa, low_tdoa);
    add_gate(gates, r.tdoa_slope, high_tdoa_slope, medium_tdoa_slope, low_tdoa_slope);
    add_optional_gate(gates, r.fdoa, high_fdoa, medium_fdoa, low_fdoa);
    add_optional_gate(gates, r.fdoa_slope, high_fdoa_slope, medium_fdoa_slope, low_fdoa_slope);
    return gates;
}

std::optional<AssociationConfidence> TrackletAssociationConfig::grade(std::span<const AssociationGate> gates) {
    // An arc that offers no gated statistic never associates.
    if (gates.empty()) return std::nullopt;
    auto confidence = AssociationConfidence::High;
    for (const auto& g : gates) {
        // Example with the default cutoffs: an angle of 5e-4 rad lies within medium 1e-3 and gives
        // Medium, and a range of 100 km lies within low 500 and gives Low. Low is never raised
        // back, so the result is Low in either order.
        if (g.magnitude <= g.high) continue;
        if (g.magnitude <= g.medium) {
            if (confidence != AssociationConfidence::Low) confidence = AssociationConfidence::Medium;
        } else if (g.magnitude <= g.low) {
            confidence = AssociationConfidence::Low;
        } else {
            return std::nullopt;  // beyond the loosest cutoff, or NaN
        }
    }
    return confidence;
}

double TrackletAssociationConfig::normalized_offset(std::span<const AssociationGate> gates) {
    double worst = 0.0;
    for (const auto& g : gates) {
        // Example: an angle of 5e-3 against low 1e-2 gives 0.5, and a range of 100 against 500
        // gives 0.2, so the result is 0.5. Dividing by the low cutoff puts families of different
        // units on one scale.
        const double value = g.low > 0.0 ? g.magnitude / g.low : g.magnitude;
        if (!std::isnan(value)) worst = std::max(worst, value);
    }
    return worst;
}

TrackletAssociationConfig TrackletAssociationConfig::widened_to_noise(const TrackletArc& arc) const {
    TrackletAssociationConfig out = *this;
    const auto widen = [](double& low, const std::optional<double>& sigma) {
        // Only the five families with a noise sigma widen, and only upward; the TDOA and FDOA
        // cutoffs and all high and medium cutoffs stay as they are. Example: angle_sigma 4e-3
        // gives 5 * 4e-3 = 2e-2, which replaces the default low cutoff of 1e-2.
        if (sigma && std::isfinite(*sigma)) low = std::max(low, NOISE_GATE_SIGMAS * *sigma);
    };
    widen(out.low_angle, arc.angle_sigma);
    widen(out.low_angle_rate, arc.angle_rate_sigma);
    widen(out.low_range, arc.range_sigma);
    widen(out.low_range_slope, arc.range_slope_sigma);
    widen(out.low_range_rate, arc.range_rate_sigma);
    return out;
}

namespace {

// The root mean square of a stated noise over the observations; nothing unless each states a
// positive finite one.
std::optional<double> stated_noise(const std::vector<bodies::Observation>& observations,
                                   std::optional<double> bodies::Sensor::*noise) {
    double sum = 0.0;
    for (const auto& o : observations) {
        const auto& sigma = o.sensor.*noise;
        // One observation without a positive finite noise withholds the sigma for the whole arc.
        // Example: noises 3 and 4 give sqrt((9 + 16) / 2) ≈ 3.54.
        if (!sigma || !std::isfinite(*sigma) || !(*sigma > 0.0)) return std::nullopt;
        sum += *sigma * *sigma;
    }
    return std::sqrt(sum / static_cast<double>(observations.size()));
}

}  // namespace

TrackletArc TrackletArc::make(const std::vector<bodies::Observation>& observations) {
    TrackletArc arc;
    if (observations.empty()) return arc;
    const auto& first = observations.front().epoch();
    arc.time_offsets.reserve(observations.size());
    double declination_sum = 0.0;
    bool every_declination = true;
    for (const auto& o : observations) {
        // Offsets follow list order and are measured from the first observation's epoch, so a list
        // out of epoch order gives negative offsets. A failed conversion becomes NaN.
        arc.time_offsets.push_back(eop::elapsed_seconds(o.epoch(), first).value_or(std::nan("")));
        const auto& declination = o.topocentric_state.elements.declination;
        if (declination) {
            declination_sum += *declination;
        } else {
            every_declination = false;
        }
    }
    // A single missing declination leaves the cosine at its default of 1, so right-ascension terms
    // then go unscaled.
    if (every_declination) arc.cos_mean_declination = std::cos(declination_sum / static_cast<double>(observations.size()));
    const auto n = static_cast<double>(observations.size());
    double mean = 0.0, spread = 0.0;
    for (const double t : arc.time_offsets) mean += t / n;
    for (const double t : arc.time_offsets) spread += (t - mean) * (t - mean);
    // spread is the sum of (t - mean)^2. Example: offsets 0, 10, 20 give mean 10, spread 200 and
    // root_spread ≈ 14.14. An angular noise of 1e-5 then gives angle_sigma ≈ 5.77e-6 and
    // angle_rate_sigma ≈ 7.07e-7.
    const double root_n = std::sqrt(n), root_spread = std::sqrt(spread);
    const auto of = [](const std::optional<double>& sigma, double divisor) -> std::optional<double> {
        // One observation gives spread 0, and a NaN offset gives a NaN spread. Either way the rate
        // sigmas stay absent and do not widen any cutoff.
        if (!sigma || !(divisor > 0.0)) return std::nullopt;
        return *sigma / divisor;
    };
    const auto angle = stated_noise(observations, &bodies::Sensor::angular_noise);
    const auto range = stated_noise(observations, &bodies::Sensor::range_noise);
    arc.angle_sigma = of(angle, root_n);
    arc.angle_rate_sigma = of(angle, root_spread);
    arc.range_sigma = of(range, root_n);
    arc.range_slope_sigma = of(range, root_spread);
    arc.range_rate_sigma = of(stated_noise(observations, &bodies::Sensor::range_rate_noise), root_n);
    return arc;
}

std::optional<TrackletResidual> tracklet_arc_linear_fits(const std::vector<ObservationResidual>& residuals,
                                                         const std::vector<double>& t, double c) {
    const std::size_t n = residuals.size();
    if (n < 2 || n != t.size()) return std::nullopt;
    TrackletResidual out;
    bool any = false;
    const auto ra = fit_channel(residuals, t, &ObservationResidual::right_ascension);
    const auto dec = fit_channel(residuals, t, &ObservationResidual::declination);
    // Angles count only as a pair. The cosine factor turns right-ascension offsets into on-sky
    // angle before hypot; for example, 2e-4 rad at declination 60 degrees counts as 1e-4.
    if (ra && dec) {
        any = true;
        out.right_ascension = ra->mean * c;
        out.declination = dec->mean;
        out.right_ascension_slope = ra->slope * c;
        out.declination_slope = dec->slope;
        out.angular_position = std::hypot(*out.right_ascension, *out.declination);
        out.angular_rate = std::hypot(*out.right_ascension_slope, *out.declination_slope);
    }
    if (const auto f = fit_channel(residuals, t, &ObservationResidual::range)) {
        any = true;
        out.range = f->mean;
        out.range_slope = f->slope;
    }
    if (const auto f = fit_channel(residuals, t, &ObservationResidual::range_rate)) {
        any = true;
        out.range_rate = f->mean;
    }
    if (const auto f = fit_channel(residuals, t, &ObservationResidual::tdoa)) {
        any = true;
        out.tdoa = f->mean;
        out.tdoa_slope = f->slope;
    }
    if (const auto f = fit_channel(residuals, t, &ObservationResidual::fdoa)) {
        any = true;
        out.fdoa = f->mean;
        out.fdoa_slope = f->slope;
    }
    if (!any) return std::nullopt;
    // This is the first residual's epoch plus half the sum of the first and last offsets; offsets
    // from 0 to 20 s put it 10 s later.
    out.mid_epoch = residuals.front().epoch.add_span(time::TimeSpan::from_seconds((t.front() + t.back()) / 2.0));
    out.observation_count = n;
    return out;
}

std::optional<TrackletCandidate> score_residual_series(const std::string& satellite_id,
                                                       const std::vector<ObservationResidual>& residuals,
                                                       const TrackletArc& arc, const TrackletAssociationConfig& config) {
    auto residual = tracklet_arc_linear_fits(residuals, arc.time_offsets, arc.cos_mean_declination);
    if (!residual) return std::nullopt;
    // Both the grade and the normalized offset are measured against the noise-widened low cutoffs.
    const auto gates = config.widened_to_noise(arc).active_gates(*residual);
    const auto confidence = TrackletAssociationConfig::grade(gates);
    if (!confidence) return std::nullopt;
    return TrackletCandidate{TrackletAssociation{satellite_id, std::move(*residual), *confidence},
                             TrackletAssociationConfig::normalized_offset(gates)};
}

std::optional<TrackletCandidate> tracklet_associations_parallel_body(
    const std::pair<std::string, const bodies::Satellite*>& member, const TrackletAssociationContext& context) {
    const auto residuals = bodies::evaluate_residuals(*member.second, context.inputs);
    // A satellite whose residuals cannot be evaluated drops out without affecting the others.
    if (!residuals) return std::nullopt;
    return score_residual_series(member.first, *residuals, context.arc, context.config);
}

void sort_by_normalized_offset(std::vector<TrackletCandidate>& candidates) {
    std::ranges::stable_sort(candidates, [](const TrackletCandidate& a, const TrackletCandidate& b) {
        // strong_order is a total order on doubles, so the comparator stays consistent for any
        // offset. The stable sort keeps the members' ascending id order among equal offsets.
        return std::strong_order(a.normalized_offset, b.normalized_offset) < 0;
    });
}

std::vector<TrackletAssociation> get_associations(const Tracklet& tracklet, const bodies::Constellation& constellation,
                                                  const std::optional<TrackletAssociationConfig>& config) {
    const TrackletAssociationConfig gates = config.value_or(TrackletAssociationConfig{});
    const auto inputs = bodies::prepare_residual_inputs(tracklet.observations);
    if (!inputs) return {};
    const TrackletArc arc = TrackletArc::make(tracklet.observations);
    // Ascending ids: the order that decides equal offsets does not depend on the hash map.
    std::vector<std::pair<std::string, const bodies::Satellite*>> members;
    // satellites.at(key) runs before key is moved into members. The pointers stay valid because
    // this call does not modify the constellation.
    for (auto& key : constellation.sorted_keys()) {
        const bodies::Satellite* satellite = &constellation.satellites.at(key);
        members.emplace_back(std::move(key), satellite);
    }
    const TrackletAssociationContext context{*inputs, arc, gates};
    // There is one slot per member, indexed like members, so each worker writes only its own
    // element and the results keep the member order without locking.
    std::vector<std::optional<TrackletCandidate>> outcomes(members.size());
    parallel::parallel_for(members.size(),
                           [&](std::size_t i) { outcomes[i] = tracklet_associations_parallel_body(members[i], context); });
    std::vector<TrackletCandidate> candidates;
    for (auto& o : outcomes) {
        if (o) candidates.push_back(std::move(*o));
    }
    sort_by_normalized_offset(candidates);
    std::vector<TrackletAssociation> out;
    out.reserve(candidates.size());
    for (auto& c : candidates) out.push_back(std::move(c.association));
    return out;
}

}  // namespace tarvelo::estimation
