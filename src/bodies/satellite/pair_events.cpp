/*
 * Answers three questions about a pair of satellites using the pair sampling helpers.
 * get_proximity_report walks the window at a fixed step and ends at the first range above the
 * threshold. It reads both caches when they span the window in TEME, and propagated clones
 * otherwise. Where the range rate changes sign between two samples, it searches that bracket for
 * the true extremum. get_maneuver_event finds the closest approach of a satellite and its later
 * version on their own motion and takes the velocity difference there. get_relative_state_at_epoch
 * reads both states and expresses one relative to the other.
 */
#include "bodies/satellite/pair_events.hpp"

#include <cmath>
#include <limits>

#include "bodies/satellite/close_approach.hpp"
#include "bodies/satellite/pair_sampling.hpp"

namespace tarvelo::bodies {

using propagation::PropagationErrorKind;

namespace {

// The scan of one window: samples every step, brackets of the range rate refined.
class ProximityScan {
public:
    // Both samplers are built in either mode and use_cache_ picks one per call; PropagatedPair
    // holds clones, so a scan never advances a or b.
    ProximityScan(const Satellite& a, const Satellite& b, bool cached) : cached_(a, b), propagated_(a, b), a_(a), use_cache_(cached) {}

    std::expected<PairSample, PropagationError> sample(const ModifiedJulianDate& t) {
        return use_cache_ ? cached_.sample(t) : propagated_.sample(t);
    }

    // The largest or smallest range on [t_prev, t_prev + length].
    std::expected<double, PropagationError> extremum(const ModifiedJulianDate& t_prev, const ModifiedJulianDate& t,
                                                     double length, bool maximum) {
        // Cached minima use the straight-line regula falsi on the caches; maxima, and every
        // propagated bracket, use the ternary search on range instead.
        if (use_cache_ && !maximum) {
            auto refined = cached_.refine_minimum(t_prev, length);
            if (!refined) return std::unexpected(refined.error());
            return refined->first;
        }
        const auto range = [&](const ModifiedJulianDate& e) -> std::expected<double, PropagationError> {
            auto s = sample(e);
            if (!s) {
                if (!use_cache_) return std::unexpected(s.error());
                // In cache mode every missing state is reported against the first satellite, even
                // when it was the second's cache that missed.
                return std::unexpected(PropagationError::with_text(PropagationErrorKind::MissingSatelliteState, a_.id));
            }
            return s->range();
        };
        auto local = ternary_extremum(range, t_prev, length, maximum);
        if (!local) return std::unexpected(local.error());
        // The ternary probes never land exactly on the bracket's end, so the sample at t itself
        // joins the comparison.
        auto last = range(t);
        if (!last) return std::unexpected(last.error());
        return maximum ? std::max(local->first, *last) : std::min(local->first, *last);
    }

private:
    CachedPair cached_;
    PropagatedPair propagated_;
    const Satellite& a_;
    bool use_cache_;
};

}  // namespace

std::expected<ProximityReport, PropagationError> get_proximity_report(const Satellite& a, const Satellite& b,
                                                                      const ModifiedJulianDate& start,
                                                                      const ModifiedJulianDate& end_epoch,
                                                                      double distance_threshold) {
    const auto last = validate_pair_window(start, end_epoch, distance_threshold);
    if (!last) return std::unexpected(last.error());
    const ModifiedJulianDate& end = *last;  // the walk below compares fields
    // The report echoes the caller's end_epoch, while the event pushed below carries the validated
    // end.
    ProximityReport report{{}, start, end_epoch, distance_threshold};
    const bool cached = cache_covers_in_teme(a, start, end) && cache_covers_in_teme(b, start, end);
    auto step = pair_scan_step(a, b, start, end);
    // A propagated pair is held to the denser spacing; with caches, pair_scan_step already gives
    // the finer cache spacing, at most 600 s.
    if (!cached && step.in_seconds() > PROPAGATED_SAMPLE_STEP_SECONDS)
        step = time::TimeSpan::from_seconds(PROPAGATED_SAMPLE_STEP_SECONDS);
    // A step that is not positive (or is NaN) could never reach end, so the report is returned
    // without events.
    if (!(step.in_seconds() > 0.0)) return report;
    ProximityScan scan(a, b, cached);

    // The minimum starts at infinity so the first sample sets it; the maximum can start at zero
    // because ranges are never negative.
    double minimum = std::numeric_limits<double>::infinity(), maximum = 0.0;
    std::optional<double> rr_prev;  // present when both velocities were
    ModifiedJulianDate t_prev = start, t = start;
    // Example: start 0 s, end 1500 s, step 600 s gives samples at 0, 600 and 1200; 1800 is clamped
    // to 1500 and marked last, so end is always sampled once and the loop then stops.
    for (bool last = false;;) {
        auto s = scan.sample(t);
        if (!s) return std::unexpected(s.error());
        const double d = s->range();
        // Any sample above the threshold ends the scan with no event, so a range equal to the
        // threshold still counts as within it.
        if (d > distance_threshold) return report;
        minimum = std::min(minimum, d);
        maximum = std::max(maximum, d);
        std::optional<double> rr;
        if (s->dv) rr = s->range_rate();
        // A sign change brackets a turning point: positive then non-positive is a peak, negative
        // then non-negative a trough. A previous rate of exactly zero opens no bracket, and the
        // first sample never does because rr_prev is still empty.
        if (rr && rr_prev && ((*rr_prev > 0.0 && *rr <= 0.0) || (*rr_prev < 0.0 && *rr >= 0.0))) {
            const bool peak = *rr_prev > 0.0;
            const auto length = propagation::seconds_between(t_prev, t);
            if (!length) return std::unexpected(length.error());
            auto extreme = scan.extremum(t_prev, t, *length, peak);
            if (!extreme) return std::unexpected(extreme.error());
            // A peak between samples can exceed the threshold even when both samples are within
            // it, and that also ends the window with no event.
            if (peak && *extreme > distance_threshold) return report;
            if (peak) maximum = std::max(maximum, *extreme);
            else minimum = std::min(minimum, *extreme);
        }
        // A sample without both velocities clears rr_prev, so no bracket can span it.
        rr_prev = rr;
        t_prev = t;
        if (last) break;
        t = t.add_span(step);
        if (t >= end) t = end, last = true;
    }
    // Reached only when every sample and every bracketed peak stayed within the threshold.
    report.events.push_back({a.id, b.id, start, end, minimum, maximum});
    return report;
}

std::expected<std::optional<ManeuverEvent>, PropagationError> get_maneuver_event(
    const Satellite& satellite, const Satellite& future, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double distance_threshold, double velocity_threshold) {
    // The two versions part slowly from the burn (centimetres a second), so the caches' cubic,
    // off by metres and up to a m/s between knots, would move the epoch by minutes and swamp a
    // small burn's delta-v: both are found on the satellites' own motion.
    auto now = own_motion_over(satellite, start, end);
    if (!now) return std::unexpected(now.error());
    auto later = own_motion_over(future, start, end);
    if (!later) return std::unexpected(later.error());
    auto approach = get_close_approach(*now, *later, start, end, distance_threshold);
    if (!approach) return std::unexpected(approach.error());
    // No approach within the distance threshold means no burn to report.
    if (!*approach) return std::nullopt;
    const auto epoch = (*approach)->epoch;
    // The states are read at the approach epoch from the own-motion copies: from both caches when
    // both span it, else propagated.
    auto states = pair_states_at_epoch(*now, *later, epoch);
    if (!states) return std::unexpected(states.error());
    const auto& [before, after] = *states;
    if (!before.velocity || !after.velocity)
        return std::unexpected(PropagationError::plain(PropagationErrorKind::VelocityRequired));
    // The later version's velocity minus the earlier one's, scaled by 1000 into the m/s that
    // delta_v holds.
    const Eigen::Vector3d dv = (after.velocity->to_eigen() - before.velocity->to_eigen()) * 1000.0;
    if (dv.norm() < velocity_threshold) return std::nullopt;  // a NaN change counts as a burn
    return ManeuverEvent{satellite.id, epoch, {dv.x(), dv.y(), dv.z()}};
}

std::expected<std::optional<CartesianState>, PropagationError> get_relative_state_at_epoch(
    const Satellite& satellite, const Satellite& origin, const ModifiedJulianDate& epoch, frames::RelativeFrame frame) {
    auto states = pair_states_at_epoch(satellite, origin, epoch);
    if (!states) return std::unexpected(states.error());
    auto relative = states->first.relative_to(states->second, frame);
    if (relative) return std::optional(std::move(*relative));
    // A relative_to failure is turned into "none" only by matching this text in its message; if
    // that message changes, the case becomes a state_conversion error instead.
    if (relative.error().message().find("requires velocity") != std::string::npos) return std::nullopt;
    return std::unexpected(
        PropagationError::state_conversion(relative.error().message()));
}

}  // namespace tarvelo::bodies
