/*
 * Reads two satellites as TEME states and searches their range between samples. A single state
 * comes from the cache when it spans the epoch, converted to TEME, and otherwise from the
 * satellite's propagator. pair_states_at_epoch, CachedPair and PropagatedPair build on this;
 * PropagatedPair works on clones, so callers' satellites are not advanced. separation_of turns a
 * pair sample into a range and a straight-line time to closest approach, which refine_minimum_by
 * steps on. refine_on_pair adds a position-only polish around that root. refine_close_approach
 * runs both on the satellites' own motion from a whole-second epoch.
 */
#include "bodies/satellite/pair_sampling.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bodies/satellite/grid_epochs.hpp"
#include "common/float_text.hpp"

namespace tarvelo::bodies {

using frames::ReferenceFrame;
using propagation::PropagationErrorKind;

namespace {

// Half-width of the position-only search around a refined root of the range rate: wider than
// the root's offset from the least range on the slowest passes of real element sets.
constexpr double PROPAGATED_POLISH_SECONDS = 10.0;

PropagationError missing_pair_state(const std::string& id) {
    return PropagationError::with_text(PropagationErrorKind::MissingSatelliteState, id);
}

// Coverage is asked for the degenerate window [epoch, epoch], so only a cache spanning this exact
// instant answers.
std::optional<CartesianState> cached_raw_state(const elements::Ephemeris* cache, const ModifiedJulianDate& epoch) {
    if (!ephemeris_covers(cache, epoch, epoch)) return std::nullopt;
    return cache->get_state_at_epoch(epoch);
}

// A copy of `satellite` that moves as its own propagator does: without its cache, unless the
// cache follows something else near `epoch` (Satellite::own_source_copy).
std::expected<Satellite, PropagationError> own_motion(const Satellite& satellite, const ModifiedJulianDate& epoch) {
    // own_source_copy yields an error, nothing, or a copy; nothing keeps the satellite as it is,
    // cache included.
    auto own = satellite.own_source_copy(epoch);
    if (!own) return std::unexpected(own.error());
    return *own ? std::move(**own) : satellite;
}

}  // namespace

std::expected<CartesianState, PropagationError> teme_state_at_epoch(Satellite& satellite,
                                                                    const ModifiedJulianDate& epoch) {
    // A cached state whose conversion fails returns that error here, with no fall-back to the
    // propagator.
    if (auto cached = cached_raw_state(satellite.ephemeris.get(), epoch))
        return state_in_frame(std::move(*cached), ReferenceFrame::TEME, satellite.performance_priority());
    return satellite.get_state_at_epoch(epoch, ReferenceFrame::TEME);
}

std::optional<CartesianState> cached_ephemeris_state(PerformancePriority priority, const elements::Ephemeris* cache,
                                                     const ModifiedJulianDate& epoch) {
    auto cached = cached_raw_state(cache, epoch);
    if (!cached) return std::nullopt;
    auto teme = state_in_frame(std::move(*cached), ReferenceFrame::TEME, priority);
    // A failed conversion becomes none, so callers treat it exactly like a cache miss.
    return teme ? std::optional(std::move(*teme)) : std::nullopt;
}

double PairSample::range_rate() const {
    const double d = range();
    // Callers must check dv first, since it is dereferenced. Example: dr (3, 4, 0), dv (1, 0, 0)
    // gives 3 / 5 = 0.6; a range below 1e-10 km returns 0 instead of dividing by it.
    return d > 1e-10 ? dr.dot(*dv) / d : 0.0;
}

PairSample pair_sample(const CartesianState& a, const CartesianState& b) {
    PairSample s{a.position.to_eigen() - b.position.to_eigen(), std::nullopt};
    // Without both velocities dv stays empty, which later turns off range-rate brackets and the
    // straight-line offset.
    if (a.velocity && b.velocity) s.dv = a.velocity->to_eigen() - b.velocity->to_eigen();
    return s;
}

std::optional<std::pair<double, double>> cached_pair_separation(PerformancePriority priority_a,
                                                                const elements::Ephemeris* cache_a,
                                                                PerformancePriority priority_b,
                                                                const elements::Ephemeris* cache_b,
                                                                const ModifiedJulianDate& epoch) {
    const auto a = cached_ephemeris_state(priority_a, cache_a, epoch);
    if (!a) return std::nullopt;
    const auto b = cached_ephemeris_state(priority_b, cache_b, epoch);
    if (!b) return std::nullopt;
    return separation_of(pair_sample(*a, *b));
}

std::pair<double, double> separation_of(const PairSample& s) {
    double tau = 0.0;
    // Example: dr (10, 0, 0) km, dv (-2, 0, 0) km/s gives tau = 20 / 4 = 5 s to the closest
    // approach; a negative tau means it has passed. Near-equal velocities (|dv|² at most 1e-20)
    // keep tau at 0.
    if (s.dv && s.dv->squaredNorm() > 1e-20) tau = -s.dr.dot(*s.dv) / s.dv->squaredNorm();
    return {s.range(), tau};
}

std::optional<double> cache_scan_step(const elements::Ephemeris* cache, const ModifiedJulianDate& start,
                                      const ModifiedJulianDate& end) {
    // A single state has no spacing, and dividing by size - 1 would be dividing by zero.
    if (!ephemeris_covers(cache, start, end) || cache->states.size() == 1) return std::nullopt;
    const auto span = end.sub(start);
    if (!span || span->in_seconds() <= 0.0) return std::nullopt;
    // Example: a 3600 s window covered by 61 states gives 60 s.
    const double step = span->in_seconds() / static_cast<double>(cache->states.size() - 1);
    return std::isfinite(step) && step > 0.0 ? std::optional(step) : std::nullopt;
}

time::TimeSpan pair_scan_step(const Satellite& a, const Satellite& b, const ModifiedJulianDate& start,
                              const ModifiedJulianDate& end) {
    // 600 s stands when neither cache spans the window. Example: caches at 60 s and 30 s give 30
    // s, and a 0.2 s cache is raised to the 1 s floor.
    double s = 600.0;
    if (const auto sa = cache_scan_step(a.ephemeris.get(), start, end)) s = std::min(s, *sa);
    if (const auto sb = cache_scan_step(b.ephemeris.get(), start, end)) s = std::min(s, *sb);
    return time::TimeSpan::from_seconds(std::max(1.0, s));
}

bool cache_covers_in_teme(const Satellite& satellite, const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    // Only the first state's frame is checked, and it stands for the whole cache.
    return satellite.cache_covers(start, end) &&
           satellite.ephemeris->states.front().reference_frame == ReferenceFrame::TEME;
}

std::expected<ModifiedJulianDate, PropagationError> validate_pair_window(const ModifiedJulianDate& start,
                                                                         const ModifiedJulianDate& end,
                                                                         double distance_threshold) {
    // NaN fails isfinite, so it is refused with infinities and negatives rather than slipping
    // through the comparison.
    if (!std::isfinite(distance_threshold) || distance_threshold < 0.0)
        return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::Generic,
            fmt::format("distance_threshold must be a finite number of km, not negative; got {}",
                        text::plain(distance_threshold))));
    const auto last = grid_end(start, end);
    if (!last) return std::unexpected(last.error());
    // The comparison uses the converted end, so both sides are in start's time system.
    if (*last < start)
        return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::Generic, fmt::format("end {} is before start {}", end.to_iso(), start.to_iso())));
    return *last;
}

ModifiedJulianDate offset_epoch(const ModifiedJulianDate& epoch, double seconds) {
    return epoch.add_span(time::TimeSpan::from_seconds(seconds));
}

std::expected<std::pair<CartesianState, CartesianState>, PropagationError> pair_states_at_epoch(
    const Satellite& a, const Satellite& b, const ModifiedJulianDate& epoch) {
    auto sa = cached_ephemeris_state(a.performance_priority(), a.ephemeris.get(), epoch);
    auto sb = cached_ephemeris_state(b.performance_priority(), b.ephemeris.get(), epoch);
    if (sa && sb) return std::pair{std::move(*sa), std::move(*sb)};
    // If either cache misses, both states come from clones, because teme_state_at_epoch may
    // advance a satellite; a clone whose cache spans the epoch still reads it.
    Satellite ca = a.clone(), cb = b.clone();
    auto pa = teme_state_at_epoch(ca, epoch);
    if (!pa) return std::unexpected(pa.error());
    auto pb = teme_state_at_epoch(cb, epoch);
    if (!pb) return std::unexpected(pb.error());
    return std::pair{std::move(*pa), std::move(*pb)};
}

std::expected<Satellite, PropagationError> own_motion_over(const Satellite& satellite,
                                                           const ModifiedJulianDate& start,
                                                           const ModifiedJulianDate& end) {
    auto at_start = satellite.own_source_copy(start);
    if (!at_start) return std::unexpected(at_start.error());
    if (!*at_start) return satellite;
    auto at_end = satellite.own_source_copy(end);
    if (!at_end) return std::unexpected(at_end.error());
    // The copy is used only when own_source_copy gives one at both start and end; a copy at start
    // alone falls back to the satellite as it is.
    return *at_end ? std::move(**at_start) : satellite;
}

std::expected<PairSample, PropagationError> PropagatedPair::sample(const ModifiedJulianDate& epoch) {
    // a_ is read first, and its error returns before b_ is touched.
    auto a = teme_state_at_epoch(a_, epoch);
    if (!a) return std::unexpected(a.error());
    auto b = teme_state_at_epoch(b_, epoch);
    if (!b) return std::unexpected(b.error());
    return pair_sample(*a, *b);
}

std::expected<double, PropagationError> PropagatedPair::range(const ModifiedJulianDate& epoch) {
    auto s = sample(epoch);
    if (!s) return std::unexpected(s.error());
    return s->range();
}

std::expected<PairSample, PropagationError> CachedPair::sample(const ModifiedJulianDate& epoch) const {
    const auto a = cached_ephemeris_state(a_.performance_priority(), a_.ephemeris.get(), epoch);
    if (!a) return std::unexpected(missing_pair_state(a_.id));
    const auto b = cached_ephemeris_state(b_.performance_priority(), b_.ephemeris.get(), epoch);
    if (!b) return std::unexpected(missing_pair_state(b_.id));
    return pair_sample(*a, *b);
}

std::expected<std::pair<double, double>, PropagationError> CachedPair::separation(
    const ModifiedJulianDate& epoch) const {
    auto s = cached_pair_separation(a_.performance_priority(), a_.ephemeris.get(), b_.performance_priority(),
                                    b_.ephemeris.get(), epoch);
    // cached_pair_separation reports only none, so which cache missed is lost here.
    if (!s) return std::unexpected(missing_pair_state(a_.id));
    return *s;
}

std::expected<std::pair<double, ModifiedJulianDate>, PropagationError> CachedPair::refine_minimum(
    const ModifiedJulianDate& t_prev, double length) const {
    // With tau0 0 and the bracket [0, length], the first probe sits at t_prev, at least 1 us after
    // it.
    return refine_minimum_by([&](const ModifiedJulianDate& t) { return separation(t); }, t_prev, 0.0, 0.0, length);
}

std::expected<void, PropagationError> refine_on_pair(PropagatedPair& pair, const ModifiedJulianDate& start,
                                                     const ModifiedJulianDate& end, double tau0, double lo, double hi,
                                                     std::pair<double, ModifiedJulianDate>& best) {
    const auto separation = [&](const ModifiedJulianDate& t) -> std::expected<std::pair<double, double>, PropagationError> {
        auto s = pair.sample(t);
        if (!s) return std::unexpected(s.error());
        return separation_of(*s);
    };
    const auto range = [&](const ModifiedJulianDate& t) -> std::expected<double, PropagationError> {
        auto s = pair.sample(t);
        if (!s) return std::unexpected(s.error());
        return s->range();
    };
    auto refined = refine_minimum_by(separation, start, tau0, lo, hi);
    if (!refined) return std::unexpected(refined.error());
    // best is only ever lowered, and its epoch is capped at end so it never leaves the window.
    if (refined->first < best.first) best = {refined->first, std::min(refined->second, end)};
    // A propagator's velocities are not exactly the derivatives of its positions: on a slow
    // pass the root of the range rate lies up to seconds from the least range, so the
    // positions alone settle it, by a ternary search around that root.
    const auto root = propagation::seconds_between(start, refined->second);
    if (!root) return std::unexpected(root.error());
    // Example: a root at 100 s with lo 0 and hi 105 polishes over [90, 105].
    const double lower = std::max(lo, *root - PROPAGATED_POLISH_SECONDS);
    const double upper = std::min(hi, *root + PROPAGATED_POLISH_SECONDS);
    // When the root sits at or beyond the bracket's edges, nothing remains to polish and best
    // stands.
    if (!(upper > lower)) return {};
    auto polished = ternary_extremum(range, offset_epoch(start, lower), upper - lower, false);
    if (!polished) return std::unexpected(polished.error());
    if (polished->first < best.first)
        best = {polished->first, std::min(offset_epoch(start, lower + std::max(polished->second, 1e-6)), end)};
    return {};
}

std::expected<std::pair<double, ModifiedJulianDate>, PropagationError> refine_close_approach(
    const Satellite& a, const Satellite& b, const ModifiedJulianDate& near, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double half_width) {
    // Each satellite's source is decided at near, the epoch the search centres on.
    auto own_a = own_motion(a, near);
    if (!own_a) return std::unexpected(own_a.error());
    auto own_b = own_motion(b, near);
    if (!own_b) return std::unexpected(own_b.error());
    PropagatedPair pair(*own_a, *own_b);
    const auto span = propagation::seconds_between(start, end);
    const auto offset = propagation::seconds_between(start, near);
    if (!span) return std::unexpected(span.error());
    if (!offset) return std::unexpected(offset.error());
    // From the whole second: two models of one minimum (a CPU and a GPU screen) that differ by
    // rounding start the same search, and a slow pass, whose least range is flat over seconds,
    // gets one epoch from both.
    const double at = std::clamp(std::round(*offset), 0.0, *span);
    // Example: offset 123.4 s, half_width 30 s, span 3600 s gives at 123 and a search over [93,
    // 153].
    const double lo = std::max(0.0, at - half_width), hi = std::min(*span, at + half_width);
    // A whole-second offset starts from near itself; otherwise the search starts at start + at,
    // held at least 1 us after start.
    const ModifiedJulianDate from = at == *offset ? near : offset_epoch(start, std::max(at, 1e-6));
    auto first = pair.range(from);
    if (!first) return std::unexpected(first.error());
    // Seeding best with the range at from means the result is never worse than the starting epoch.
    std::pair<double, ModifiedJulianDate> best{*first, from};
    // A zero half_width (or a span of zero) leaves an empty bracket, and the seed is returned as
    // it is.
    if (hi > lo) {
        if (auto refined = refine_on_pair(pair, start, end, at, lo, hi, best); !refined)
            return std::unexpected(refined.error());
    }
    return best;
}

}  // namespace tarvelo::bodies
