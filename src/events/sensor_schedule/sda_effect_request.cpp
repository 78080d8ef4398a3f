/*
 * Validates space-domain-awareness effect requests and turns each into a SensorTaskRequest whose
 * task types depend on the kind of effect. Identification, discrimination, change detection,
 * threat and outcome effects map directly onto sample, dwell, time-search or resolve tasks.
 * Characterization splits its required arc into dwells of at most 300 s. Custody takes its revisit
 * interval from position-sigma samples over the horizon (a covariance probe) and a
 * manoeuvre-escape bound, whichever is shorter. lower_effect_requests computes one probe per
 * satellite id and shares it across that satellite's custody requests.
 */
#include "events/sensor_schedule/sda_effect_request.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "bodies/satellite/orbital_events.hpp"
#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "elements/keplerian_elements.hpp"
#include "estimation/filters/covariance_propagation.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;

constexpr double CHUNK_SECONDS = 300.0;
constexpr double MAX_CHUNKS = 100'000.0;
// This cap keeps 1 - e positive in the custody escape bound; at 0.99 the factor sqrt((1 + e) / (1
// - e)) is about 14.1.
constexpr double MAX_ECCENTRICITY = 0.99;

// A NaN duration fails the `> 0` test and is reported like a non-positive one.
std::optional<std::string> positive_span(const char* name, const TimeSpan& span) {
    const double seconds = span.in_seconds();
    if (seconds > 0.0) return std::nullopt;
    return fmt::format("{} must be a strictly positive duration, got {} s", name, text::plain(seconds));
}

std::vector<SensorTaskType> characterization_dwells(const TimeSpan& required_arc) {
    const double arc = required_arc.in_seconds();
    std::vector<SensorTaskType> dwells;
    if (!(arc > 0.0)) return dwells;
    // For example, a 700 s arc gives ceil(700 / 300) = 3 dwells of 300, 300 and 100 s. The chunk
    // cap means arcs beyond 3e7 s are covered only up to 100000 dwells.
    const auto chunks = static_cast<std::size_t>(std::clamp(std::ceil(arc / CHUNK_SECONDS), 1.0, MAX_CHUNKS));
    double remaining = arc;
    for (std::size_t k = 0; k < chunks && remaining > 0.0; ++k) {
        const double d = std::min(remaining, CHUNK_SECONDS);
        dwells.push_back({TaskDwell{TimeSpan::from_seconds(d), std::nullopt}});
        remaining -= d;
    }
    return dwells;
}

double horizon_seconds(const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    const auto span = end.sub(start);
    // NaN when the subtraction fails, which makes every later `horizon > 0` test false.
    return span ? span->in_seconds() : std::nan("");
}

// The largest slope of sigma from point 0, point 1 floored at zero.
double growth_rate(const CustodyProbe& probe, double horizon) {
    // h starts at 0, so the result is never negative. Missing samples are skipped. Probe sample 0
    // must be present, which both callers check first.
    double h = 0.0;
    for (std::size_t i = 1; i < probe.size(); ++i) {
        if (!probe[i]) continue;
        // Sample i lies at i/7 of the horizon. With a 7000 s horizon, sigma 1 km at sample 0 and 2
        // km at sample 1, the slope is 1 / 1000 = 0.001 km/s.
        const double m = (*probe[i] - *probe[0]) / (horizon * static_cast<double>(i) / 7.0);
        h = std::isnan(h) ? m : std::fmax(h, m);
    }
    return h;
}

double eccentricity_of(const bodies::Satellite& satellite) {
    double e = std::nan("");
    if (satellite.tle) {
        const double a = satellite.tle->semi_major_axis, et = satellite.tle->eccentricity;
        // e is rebuilt from the perigee and apogee radii. With a = 7000 km and e = 0.1, rp = 6300
        // and ra = 7700 give 1400 / 14000 = 0.1.
        const double rp = a * (1.0 - et), ra = a * (1.0 + et);
        if (std::isfinite(rp) && std::isfinite(ra) && rp <= ra && ra + rp > 0.0) e = std::max(0.0, (ra - rp) / (ra + rp));
    }
    // The Cartesian state is used only when the TLE is absent or gives no valid value; a failed
    // conversion counts as circular.
    if (std::isnan(e) && satellite.cartesian_state) {
        const auto k = elements::KeplerianElements::from_cartesian(*satellite.cartesian_state, constants::WGS84_MU);
        e = k ? k->eccentricity : 0.0;
    }
    if (!(std::isfinite(e) && e >= 0.0)) e = 0.0;
    return std::clamp(e, 0.0, MAX_ECCENTRICITY);
}

// The request of one effect; a Custody cadence comes from `probe`.
SensorTaskRequest lower_effect(const SDAEffectRequest& request, const ModifiedJulianDate& start,
                               const ModifiedJulianDate& end, const CustodyProbe& probe) {
    SensorTaskRequest r;
    r.satellite = request.satellite;
    r.priority = request.priority;
    r.effect_weight = request.mission_value;
    r.mission_effect = request.effect;
    const auto& goal = request.effect.variant;
    if (std::holds_alternative<EffectIdentification>(goal)) {
        r.task_types = {{TaskSample{}}};
    } else if (const auto* custody = std::get_if<EffectCustody>(&goal)) {
        // A nullopt interval from custody_revisit_interval leaves the sample task without a
        // revisit cadence.
        r.task_types = {{TaskSample{custody_revisit_interval(*request.satellite, start, end, probe,
                                                             custody->max_position_error,
                                                             custody->maneuver_delta_v_bound)}}};
    } else if (const auto* characterization = std::get_if<EffectCharacterization>(&goal)) {
        r.task_types = characterization_dwells(characterization->required_arc);
    } else if (const auto* threat = std::get_if<EffectThreatAssessment>(&goal)) {
        // A threat assessment becomes two task types, a dwell followed by periodic samples.
        r.task_types = {{TaskDwell{threat->dwell_duration, std::nullopt}}, {TaskSample{threat->revisit_interval}}};
    } else if (const auto* outcome = std::get_if<EffectOutcomeAssessment>(&goal)) {
        r.task_types = {{TaskTimeSearch{outcome->window}}, {TaskDwell{outcome->duration, std::nullopt}}};
    } else if (const auto* discrimination = std::get_if<EffectDiscrimination>(&goal)) {
        r.task_types = {{TaskResolve{discrimination->minimum_separation}}};
    } else if (const auto* change = std::get_if<EffectChangeDetection>(&goal)) {
        r.task_types = {{TaskSample{change->revisit_interval}}};
    }
    return r;
}

}  // namespace

// Checks run in order, and the first failure's text is returned. Writing the tests as `!(finite &&
// bound)` makes NaN fail too.
std::optional<std::string> SDAEffectRequest::validate() const {
    if (!(std::isfinite(mission_value) && mission_value >= 0.0))
        return "mission_value must be a finite value of at least 0, got " + text::plain(mission_value);
    if (priority < 1) return fmt::format("priority must be at least 1 (1 = highest), got {}", priority);
    const auto& goal = effect.variant;
    if (const auto* custody = std::get_if<EffectCustody>(&goal)) {
        if (!(std::isfinite(custody->max_position_error) && custody->max_position_error > 0.0))
            return "Custody max_position_error must be a finite value greater than 0 km, got " +
                   text::plain(custody->max_position_error);
        if (!(std::isfinite(custody->maneuver_delta_v_bound) && custody->maneuver_delta_v_bound >= 0.0))
            return "Custody maneuver_delta_v_bound must be a finite value of at least 0 km/s, got " +
                   text::plain(custody->maneuver_delta_v_bound);
    } else if (const auto* characterization = std::get_if<EffectCharacterization>(&goal)) {
        // A negative arc would lower to no look at all and read as achieved.
        if (const double arc = characterization->required_arc.in_seconds(); arc < 0.0)
            return fmt::format("Characterization required_arc must be a non-negative duration, got {} s",
                               text::plain(arc));
    } else if (const auto* threat = std::get_if<EffectThreatAssessment>(&goal)) {
        if (auto e = positive_span("ThreatAssessment revisit_interval", threat->revisit_interval)) return e;
        if (auto e = positive_span("ThreatAssessment dwell_duration", threat->dwell_duration)) return e;
    } else if (const auto* outcome = std::get_if<EffectOutcomeAssessment>(&goal)) {
        if (auto e = positive_span("OutcomeAssessment window", outcome->window)) return e;
        if (auto e = positive_span("OutcomeAssessment duration", outcome->duration)) return e;
    } else if (const auto* discrimination = std::get_if<EffectDiscrimination>(&goal)) {
        if (!(std::isfinite(discrimination->minimum_separation) && discrimination->minimum_separation > 0.0))
            return "Discrimination minimum_separation must be a finite value greater than 0 km, got " +
                   text::plain(discrimination->minimum_separation);
    } else if (const auto* change = std::get_if<EffectChangeDetection>(&goal)) {
        if (auto e = positive_span("ChangeDetection revisit_interval", change->revisit_interval)) return e;
    }
    return std::nullopt;
}

// Only a custody effect pays for a covariance probe; every other effect is lowered with an empty
// one.
SensorTaskRequest SDAEffectRequest::deconstruct(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const {
    if (std::holds_alternative<EffectCustody>(effect.variant))
        return lower_effect(*this, start, end, custody_covariance_probe(*satellite, start, end));
    return lower_effect(*this, start, end, {});
}

CustodyProbe custody_covariance_probe(const bodies::Satellite& satellite, const ModifiedJulianDate& start,
                                      const ModifiedJulianDate& end) {
    // The probe stays empty when the satellite lacks a covariance or a Cartesian state.
    CustodyProbe probe;
    if (!satellite.covariance || !satellite.cartesian_state) return probe;
    const double horizon = horizon_seconds(start, end);
    for (std::size_t i = 0; i < probe.size(); ++i) {
        const ModifiedJulianDate epoch =
            start.add_span(TimeSpan::from_seconds(static_cast<double>(i) / 7.0 * horizon));
        const auto propagated = estimation::covariance_at_epoch(satellite, *satellite.cartesian_state,
                                                                *satellite.covariance, epoch, PerformancePriority::Speed);
        if (!propagated) continue;
        const auto sigma = propagated->position_sigma();
        // Zero sigma is kept; a negative, NaN or infinite sigma, or a failed propagation, leaves
        // that sample empty.
        if (sigma && (*sigma == 0.0 || (*sigma > 0.0 && std::isfinite(*sigma)))) probe[i] = *sigma;
    }
    return probe;
}

std::optional<std::pair<double, double>> custody_growth(const CustodyProbe& probe, const ModifiedJulianDate& start,
                                                        const ModifiedJulianDate& end) {
    const double horizon = horizon_seconds(start, end);
    // Returns (sigma at the start, growth rate), or nothing when the horizon is not positive or
    // the first sample is missing.
    if (!(horizon > 0.0) || !probe[0]) return std::nullopt;
    return std::pair(*probe[0], growth_rate(probe, horizon));
}

std::optional<TimeSpan> custody_revisit_interval(const bodies::Satellite& satellite, const ModifiedJulianDate& start,
                                                 const ModifiedJulianDate& end, const CustodyProbe& probe,
                                                 double max_position_error, double maneuver_delta_v_bound) {
    if (!probe[0]) return std::nullopt;
    const double sigma0 = *probe[0];
    const double horizon = horizon_seconds(start, end);
    std::optional<TimeSpan> covariance_limit;
    // If sigma0 is already at or above the allowed error, the limit is zero. If it grows, the
    // limit is the margin times the time to reach the bound; for example, (5 - 1) / 0.001 gives
    // 4000 s before the margin.
    if (horizon > 0.0) {
        const double h = growth_rate(probe, horizon);
        if (sigma0 >= max_position_error) {
            covariance_limit = TimeSpan{};
        } else if (h > 0.0) {
            const TimeSpan reach = TimeSpan::from_seconds(std::max(0.0, (max_position_error - sigma0) / h));
            covariance_limit = TimeSpan::from_seconds(CUSTODY_GROWTH_MARGIN * reach.in_seconds());
        }
    }
    std::optional<TimeSpan> escape_limit;
    // The bound is used as a magnitude, so its sign does not matter here.
    const double dv = std::fabs(maneuver_delta_v_bound);
    const double e = eccentricity_of(satellite);
    const double s = std::sqrt((1.0 + e) / (1.0 - e));
    // Escape limit = (3 sigma0 - 4 dv s / n) / (3 dv s^2), floored at 0. With e = 0, dv = 0.001
    // km/s, sigma0 = 1 km and no known period, this gives 3 / 0.003 = 1000 s.
    const double c = 3.0 * dv * s * s;
    if (c > 0.0) {
        const std::optional<double> period = bodies::orbital_period(satellite);
        // Mean motion n = 2 pi / period; without a usable period, n is 0 and the offset term drops
        // out.
        const double n = period && std::isfinite(*period) && *period > 0.0 ? 2.0 * std::numbers::pi / *period : 0.0;
        const double offset = n > 0.0 ? 4.0 * dv * s / n : 0.0;
        escape_limit = TimeSpan::from_seconds(std::max(0.0, (std::max(3.0 * sigma0, 0.0) - offset) / c));
    }
    std::optional<TimeSpan> limit = covariance_limit;
    // The shorter of the two limits wins; with neither, there is no interval.
    if (escape_limit && (!limit || escape_limit->in_seconds() < limit->in_seconds())) limit = escape_limit;
    if (!limit) return std::nullopt;
    // A positive limit is raised to at least the minimum revisit, and a zero limit becomes exactly
    // the minimum.
    return limit->in_seconds() > 0.0 ? std::max(*limit, TimeSpan::from_seconds(CUSTODY_MINIMUM_REVISIT_SECONDS),
                                                [](const TimeSpan& a, const TimeSpan& b) {
                                                    return a.in_seconds() < b.in_seconds();
                                                })
                                     : TimeSpan::from_seconds(CUSTODY_MINIMUM_REVISIT_SECONDS);
}

LoweredEffects lower_effect_requests(std::span<const SDAEffectRequest> effects, const ModifiedJulianDate& start,
                                     const ModifiedJulianDate& end) {
    LoweredEffects lowered;
    // A custody request's satellite id maps to one probe, computed from the first request with
    // that id; later custody requests with the same id reuse it.
    for (const SDAEffectRequest& effect : effects)
        if (std::holds_alternative<EffectCustody>(effect.effect.variant) && !lowered.probes.contains(effect.satellite->id))
            lowered.probes.emplace(effect.satellite->id, custody_covariance_probe(*effect.satellite, start, end));
    static const CustodyProbe none;
    // Requests come out in input order, one per effect; non-custody effects get the shared empty
    // probe.
    for (const SDAEffectRequest& effect : effects) {
        const auto probe = lowered.probes.find(effect.satellite->id);
        const bool custody = std::holds_alternative<EffectCustody>(effect.effect.variant);
        lowered.requests.push_back(
            lower_effect(effect, start, end, custody && probe != lowered.probes.end() ? probe->second : none));
    }
    return lowered;
}

}  // namespace tarvelo::events
