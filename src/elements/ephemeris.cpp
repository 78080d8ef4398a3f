/*
 * Holds an ephemeris as time-ordered Cartesian knots and answers states between them. A lookup
 * places an epoch with locate, trying in turn the leap-second-free timeline, an index computed
 * from the uniform grid, and bisection. The result is either a knot returned unchanged or a
 * bracket with its interval h and fraction u. interpolate_between then applies a quintic Hermite,
 * cubic Hermite or linear rule according to what the two knots carry, and Earth-fixed knots are
 * routed through TEME. Builders and add_state keep uniform_grid and cached_radius_bounds in step,
 * both mutators drop continuous_timeline, and stitch_states joins overlapping arcs at their
 * closest candidate epoch.
 */
#include "elements/ephemeris.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "eop/time_conversion.hpp"
#include "math/hermite.hpp"

namespace tarvelo::elements {
namespace {

// Intervals shorter than this are treated as empty, so u and the division by h in interpolation
// never see a near-zero interval.
constexpr double TINY_INTERVAL = 2.220446049250313e-16;  // 2^-52 s

// Where a lookup lands: a knot answered unchanged, or a bracket to interpolate.
struct Located {
    // This is the knot answered, or the left knot of the bracket.
    std::size_t lo = 0;
    bool interpolate = false;
    // The interval between the bracketing knots, in seconds.
    double h = 0.0;
    // The fraction of the interval elapsed at the query: 0 at knot lo, 1 at lo + 1.
    double u = 0.0;
};

// floor(x) as a signed 64-bit index: NaN gives 0, out of range saturates.
std::int64_t floor_index(double x) {
    if (std::isnan(x)) return 0;
    const double f = std::floor(x);
    // 9.2233720368547758e18 is 2^63, the first double past the int64 range.
    if (f >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (f <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

// A non-negative index from x: NaN or negative gives 0, above the range the maximum.
std::uint64_t unsigned_index(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
    // The cast truncates, which equals floor for the positive values that reach it;
    // 1.8446744073709552e19 is 2^64.
    return static_cast<std::uint64_t>(x);
}

// Interpolates between knots i and i + 1 on the time elapsed between their epochs and the
// instant `t` (the knots' velocities are per SI second, and a leap second may lie between two
// UTC knots), or on clock readings for knots of a theory that runs on them; the left knot when
// the interval is empty or cannot be measured.
Located bracket(const Ephemeris& e, std::size_t i, const time::ModifiedJulianDate& t) {
    const auto& knots = e.states;
    const auto interval = e.knots_on_clock ? eop::clock_reading_seconds : eop::elapsed_seconds;
    // h and dt are measured by the same rule, so u = dt / h; with h 60 s and dt 15 s, u is 0.25.
    // `t` is measured as given, not rewritten into the knots' system.
    const auto h = interval(knots.epoch(i + 1), knots.epoch(i));
    const auto dt = interval(t, knots.epoch(i));
    // Located{i} with interpolate false answers knot i unchanged.
    if (!h || !dt || std::fabs(*h) < TINY_INTERVAL) return {i};
    return {i, true, *h, *dt / *h};
}

std::optional<Located> on_timeline(const Ephemeris& e, const time::ModifiedJulianDate& t) {
    const auto& line = *e.continuous_timeline;
    const auto& tags = line.tags_seconds;
    const std::size_t n = e.states.size();
    const auto utc = t.to_system(time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    // This is the UTC clock reading since the anchor. It is then raised by the cumulative offset
    // of the last leap step at or before it, the same shift the knot tags received.
    auto s = eop::clock_reading_seconds(*utc, line.anchor_utc);
    if (!s) return std::nullopt;
    const auto after = std::upper_bound(line.leap_steps.begin(), line.leap_steps.end(), *s,
                                        [](double value, const auto& step) { return value < step.first; });
    if (after != line.leap_steps.begin()) *s += std::prev(after)->second;
    // Beyond either end, the end knot is answered as it stands.
    if (*s <= tags.front()) return Located{0};
    if (*s >= tags.back()) return Located{n - 1};
    // The first guess comes from the mean spacing, clamped to the last bracket, and the two walks
    // then settle on tags[g] <= s < tags[g + 1]. For tags 0, 60, 120, 180 and s 130, the guess is
    // floor(130 / 60) = 2, no walk is needed, and u = 10 / 60.
    std::size_t g = static_cast<std::size_t>(
        std::min<std::uint64_t>(unsigned_index((*s - tags.front()) * line.inverse_mean_spacing), n - 2));
    while (g > 0 && tags[g] > *s) --g;
    while (g < n - 2 && *s >= tags[g + 1]) ++g;
    const double dt = tags[g + 1] - tags[g];
    if (std::fabs(dt) < TINY_INTERVAL) return Located{g};
    return Located{g, true, dt, (*s - tags[g]) / dt};
}

std::optional<Located> locate(const Ephemeris& e, const time::ModifiedJulianDate& at) {
    const auto& knots = e.states;
    const std::size_t n = knots.size();
    // The timeline is used only while its tag count matches the knots. If it cannot place the
    // epoch, the lookup falls through to the methods below.
    if (e.continuous_timeline && n > 0 && e.continuous_timeline->tags_seconds.size() == n)
        if (auto found = on_timeline(e, at)) return found;
    if (n == 0) return std::nullopt;
    // The knots are ordered by their fields, which order instants within one time system only:
    // an epoch in another system is read in the knots' first.
    time::ModifiedJulianDate t = at;
    if (t.time_system != knots.epoch(0).time_system) {
        const auto written = t.to_system(knots.epoch(0).time_system);
        if (!written) return std::nullopt;
        t = *written;
    }
    // Epochs at or outside either end answer the end knot itself, so there is no extrapolation.
    if (n == 1 || t <= knots.epoch(0)) return Located{0};
    if (t >= knots.epoch(n - 1)) return Located{n - 1};
    const auto& grid = e.uniform_grid;
    if (grid.is_uniform && grid.step_seconds && *grid.step_seconds > 0.0) {
        if (const auto offset = eop::clock_reading_seconds(t, grid.start_epoch)) {
            // The index comes from clock time since the grid start; if that reading fails, the
            // lookup falls through to bisection.
            const std::int64_t k = floor_index(*offset / *grid.step_seconds);
            if (k < 0) return Located{0};
            // k >= n - 1 rather than k + 1 >= n: k may be the largest 64-bit value.
            if (k >= static_cast<std::int64_t>(n) - 1) return Located{n - 1};
            // The bracket is measured from the unconverted epoch `at`.
            return bracket(e, static_cast<std::size_t>(k), at);
        }
    }
    // The first knot not before t, by bisection on the epochs alone.
    std::size_t i = 0;
    // This is a lower bound. Here t lies strictly between the first and last knots, so i ends in
    // 1..n-1 and i - 1 is a valid left knot.
    for (std::size_t count = n; count > 0;) {
        const std::size_t half = count / 2;
        if (knots.epoch(i + half) < t) {
            i += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    // An exact field match answers the knot only when `at` needed no conversion. Otherwise the
    // bracket ending at knot i is interpolated from the original epoch.
    if (knots.epoch(i) == t && t == at) return Located{i};
    return bracket(e, i - 1, at);
}

Eigen::Vector3d vec(const CartesianVector& v) { return v.to_eigen(); }

}  // namespace

Ephemeris Ephemeris::with_first_state(std::string satellite_id, std::optional<std::int32_t> norad_id,
                                      CartesianState first, std::size_t reserve) {
    Ephemeris e;
    // At least one slot is reserved, since the first state is pushed next.
    e.states.reserve(std::max<std::size_t>(reserve, 1));
    const double r = first.position.to_eigen().norm();
    // A single knot counts as uniform with no step yet; add_state takes the step from the first
    // gap.
    e.uniform_grid = {first.epoch, std::nullopt, true};
    e.states.push_back(std::move(first));
    e.satellite_id = std::move(satellite_id);
    // norad_id is 99999 when none is given.
    e.norad_id = norad_id.value_or(99999);
    e.cached_radius_bounds = std::pair{r, r};
    return e;
}

void Ephemeris::push_teme_state(CartesianState state) {
    // The state is appended with no order check, and uniform_grid is left as it was. The radius
    // bounds are cleared and the timeline dropped, since both depend on the knots.
    states.push_back(std::move(state));
    cached_radius_bounds.reset();
    continuous_timeline.reset();
}

void Ephemeris::add_state(CartesianState state) {
    const double r = state.position.to_eigen().norm();
    auto& states = this->states.records();
    // A binary search for the insertion point keeps the knots sorted, and a knot at an existing
    // epoch is replaced rather than duplicated.
    const auto at = std::lower_bound(states.begin(), states.end(), state.epoch,
                                     [](const CartesianState& knot, const time::ModifiedJulianDate& epoch) {
                                         return knot.epoch < epoch;
                                     });
    const auto k = static_cast<std::size_t>(at - states.begin());
    if (at != states.end() && at->epoch == state.epoch)
        *at = std::move(state);
    else
        states.insert(at, std::move(state));
    // A grid that has turned non-uniform never becomes uniform again here. Only the gaps beside
    // the new knot are checked, against the step already held.
    if (uniform_grid.is_uniform) {
        uniform_grid.start_epoch = states.front().epoch;
        if (states.size() == 1) {
            uniform_grid.step_seconds.reset();
        } else {
            // The first gap sets the step, and a non-positive or unmeasurable gap marks the grid
            // non-uniform. The test below reads is_uniform first, so step_seconds is dereferenced
            // only when it is set.
            if (!uniform_grid.step_seconds) {
                const auto h = eop::clock_reading_seconds(states[1].epoch, states[0].epoch);
                if (h && *h > 0.0)
                    uniform_grid.step_seconds = *h;
                else
                    uniform_grid.is_uniform = false;
            }
            const auto off_grid = [&](std::size_t i) {
                const auto step = eop::clock_reading_seconds(states[i].epoch, states[i - 1].epoch);
                return !step || std::fabs(*step - *uniform_grid.step_seconds) > UNIFORM_STEP_TOLERANCE_SECONDS;
            };
            // These are the gaps into and out of position k. With a 60 s step, a knot inserted 30
            // s after an existing one leaves a 30 s gap and ends uniformity.
            if (uniform_grid.is_uniform && ((k > 0 && off_grid(k)) || (k + 1 < states.size() && off_grid(k + 1))))
                uniform_grid.is_uniform = false;
        }
    }
    if (!cached_radius_bounds) {
        cached_radius_bounds = std::pair{r, r};
    } else {
        auto& [lo, hi] = *cached_radius_bounds;
        // A NaN bound is replaced outright, because std::min and std::max keep a NaN passed as
        // their first argument.
        lo = std::isnan(lo) ? r : std::min(lo, r);
        hi = std::isnan(hi) ? r : std::max(hi, r);
    }
    // Tags are per knot, so any change invalidates the timeline.
    continuous_timeline.reset();
}

std::expected<Ephemeris, EphemerisError> Ephemeris::from_states(std::string satellite_id,
                                                                std::vector<CartesianState> knots) {
    if (knots.empty())
        return std::unexpected(EphemerisError{EphemerisError::Kind::InvalidRecord,
                                              "cannot build an ephemeris from an empty state list"});
    // Lookups bisect the knots, so a table out of order would interpolate between the wrong pair.
    for (std::size_t i = 1; i < knots.size(); ++i) {
        // Equal epochs fail too, so each neighbouring pair of knots has a strictly later second
        // epoch.
        if (knots[i - 1].epoch < knots[i].epoch) continue;
        return std::unexpected(EphemerisError{
            EphemerisError::Kind::InvalidRecord,
            fmt::format("Ephemeris states must be in strictly increasing time order: state {} at {} is not after "
                        "state {} at {}",
                        i, knots[i].epoch.to_iso(), i - 1, knots[i - 1].epoch.to_iso())});
    }
    Ephemeris e;
    e.satellite_id = std::move(satellite_id);
    e.uniform_grid = {knots.front().epoch, std::nullopt, true};
    e.states = std::move(knots);
    // This derives the radius bounds and the grid from the stored knots.
    e.finalize_uniform_grid();
    return e;
}

std::pair<double, double> radius_bounds(const std::vector<CartesianState>& states) {
    RadiusRange range;
    for (const auto& knot : states) range.add(knot.position);
    return range.bounds();
}

std::pair<double, double> radius_bounds(const EphemerisStates& states) {
    RadiusRange range;
    for (std::size_t i = 0; i < states.size(); ++i) range.add(states.position(i));
    return range.bounds();
}

namespace {

// The uniform-grid test over n >= 2 epochs, epoch(i) the i-th: every step within the tolerance
// of the first, which must be positive.
template <typename EpochAt>
UniformGrid uniform_grid_over(std::size_t n, EpochAt&& epoch) {
    // start_epoch is always the first epoch. is_uniform stays false unless the first gap can be
    // read and is positive.
    UniformGrid grid{epoch(0), std::nullopt, false};
    const auto h = eop::clock_reading_seconds(epoch(1), epoch(0));
    if (!h || *h <= 0.0) return grid;
    grid.step_seconds = *h;
    grid.is_uniform = true;
    for (std::size_t i = 2; i < n; ++i) {
        const auto step = eop::clock_reading_seconds(epoch(i), epoch(i - 1));
        // Each gap is compared with the first gap, not with its neighbour, so small deviations
        // cannot accumulate along the grid.
        if (!step || std::fabs(*step - *h) > UNIFORM_STEP_TOLERANCE_SECONDS) {
            grid.is_uniform = false;
            break;
        }
    }
    return grid;
}

}  // namespace

void Ephemeris::finalize_uniform_grid() {
    const std::size_t n = states.size();
    // An empty ephemeris counts as uniform, with no step and no radius bounds.
    if (n == 0) {
        cached_radius_bounds.reset();
        uniform_grid.step_seconds.reset();
        uniform_grid.is_uniform = true;
        return;
    }
    cached_radius_bounds = radius_bounds(states);
    // A single knot gets bounds and counts as uniform with no step.
    if (n == 1) {
        uniform_grid.step_seconds.reset();
        uniform_grid.is_uniform = true;
        return;
    }
    uniform_grid = uniform_grid_over(n, [&](std::size_t i) -> const auto& { return states.epoch(i); });
}

UniformGrid Ephemeris::uniform_grid_of(std::span<const time::ModifiedJulianDate> epochs) {
    // With fewer than two epochs the grid is uniform with no step, starting at a default date when
    // there are none.
    if (epochs.size() < 2) return {epochs.empty() ? time::ModifiedJulianDate{} : epochs[0], std::nullopt, true};
    return uniform_grid_over(epochs.size(), [&](std::size_t i) -> const auto& { return epochs[i]; });
}

UniformGrid Ephemeris::uniform_grid_of(KnotSpan knots) {
    if (knots.size() < 2) return {knots.empty() ? time::ModifiedJulianDate{} : knots[0].epoch, std::nullopt, true};
    return uniform_grid_over(knots.size(), [&](std::size_t i) -> const auto& { return knots.epoch(i); });
}

Ephemeris Ephemeris::on_grid(std::string satellite_id, EphemerisStates states, const UniformGrid& grid,
                             std::pair<double, double> bounds) {
    Ephemeris e;
    e.satellite_id = std::move(satellite_id);
    // grid and bounds are stored as given, without being recomputed from states; bounds are
    // dropped for an empty set.
    if (!states.empty()) e.cached_radius_bounds = bounds;
    e.states = std::move(states);
    e.uniform_grid = grid;
    return e;
}

namespace {

// `arc` with its knots' epochs written as the same instants in `system`.
std::expected<Ephemeris, EphemerisError> in_time_system(const Ephemeris& arc, time::TimeSystem system) {
    std::vector<CartesianState> knots;
    knots.reserve(arc.states.size());
    // Each knot is copied, so the source arc is left unchanged.
    for (CartesianState knot : arc.states) {
        const auto epoch = knot.epoch.to_system(system);
        if (!epoch) return std::unexpected(EphemerisError{EphemerisError::Kind::Time, epoch.error().message()});
        knot.epoch = *epoch;
        knots.push_back(std::move(knot));
    }
    // The arc is rebuilt through from_states, which checks the order of the converted epochs
    // again; norad_id is copied over afterwards.
    auto converted = Ephemeris::from_states(arc.satellite_id, std::move(knots));
    if (converted) converted->norad_id = arc.norad_id;
    return converted;
}

}  // namespace

std::expected<Ephemeris, EphemerisError> Ephemeris::stitch_states(const Ephemeris& other_arc) const {
    if (states.empty() || other_arc.states.empty()) return std::unexpected(EphemerisError::stitch_no_overlap());
    // The overlap and the crossover compare epochs field by field, so both arcs in this one's time system.
    std::optional<Ephemeris> converted;
    // Only the other arc is converted, so the result keeps this arc's time system.
    if (const auto system = states.front().epoch.time_system; other_arc.states.front().epoch.time_system != system) {
        auto in_system = in_time_system(other_arc, system);
        if (!in_system) return std::unexpected(in_system.error());
        converted = std::move(*in_system);
    }
    const Ephemeris& other = converted ? *converted : other_arc;
    // On a tie, this arc is placed first.
    const bool this_first = !(other.states.front().epoch < states.front().epoch);
    const Ephemeris& a = this_first ? *this : other;
    const Ephemeris& b = this_first ? other : *this;
    // The overlap runs from the later start to the earlier end; a single shared instant counts.
    const auto start = std::max(a.states.front().epoch, b.states.front().epoch);
    const auto end = std::min(a.states.back().epoch, b.states.back().epoch);
    if (end < start) return std::unexpected(EphemerisError::stitch_no_overlap());

    // The candidate crossovers are both overlap ends plus every knot of either arc strictly
    // inside, sorted and deduplicated.
    std::vector<time::ModifiedJulianDate> candidates{start};
    for (const auto* arc : {&a, &b})
        for (const auto& knot : arc->states)
            if (start < knot.epoch && knot.epoch < end) candidates.push_back(knot.epoch);
    candidates.push_back(end);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::optional<time::ModifiedJulianDate> crossover;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& c : candidates) {
        const auto pa = a.get_state_at_epoch(c);
        const auto pb = b.get_state_at_epoch(c);
        if (!pa || !pb) continue;
        const double d = (pa->position.to_eigen() - pb->position.to_eigen()).norm();
        if (std::isnan(d)) continue;
        // The smallest position gap wins, and the earliest one on ties because the test is strict.
        // Epochs that either arc cannot answer, and NaN gaps, are skipped.
        if (!crossover || d < best) {
            crossover = c;
            best = d;
        }
    }
    if (!crossover) return std::unexpected(EphemerisError::stitch_no_overlap());

    Ephemeris out;
    out.satellite_id = a.satellite_id;
    out.norad_id = a.norad_id;
    // This takes a's knots up to and including the crossover, then b's knots strictly after it, so
    // no epoch appears twice. For example, with a every 60 s over 0..600 and b from 300 to 900, a
    // best gap at 420 keeps a's knots to 420 and b's from 480.
    for (const auto& knot : a.states)
        if (knot.epoch <= *crossover) out.states.push_back(knot);
    for (const auto& knot : b.states)
        if (*crossover < knot.epoch) out.states.push_back(knot);
    if (out.states.empty()) return std::unexpected(EphemerisError::stitch_no_overlap());
    // The joined knots get a fresh grid and radius bounds.
    out.uniform_grid = {out.states.front().epoch, std::nullopt, true};
    out.finalize_uniform_grid();
    return out;
}

CartesianState Ephemeris::interpolate_between(const CartesianState& a, const CartesianState& b,
                                              const time::ModifiedJulianDate& epoch, double h, double u) {
    // The result carries no acceleration and takes a's frame.
    CartesianState out{epoch, {}, std::nullopt, std::nullopt, a.reference_frame};
    // The quintic Hermite is used only when both knots carry velocity and acceleration.
    if (a.velocity && b.velocity && a.acceleration && b.acceleration) {
        const auto [p, v] = math::quintic_hermite({vec(a.position), vec(*a.velocity), vec(*a.acceleration)},
                                                  {vec(b.position), vec(*b.velocity), vec(*b.acceleration)}, h, u);
        out.position = CartesianVector::from_eigen(p);
        out.velocity = CartesianVector::from_eigen(v);
    } else if (a.velocity && b.velocity) {
        // This is a cubic Hermite in u over [0, 1]; the velocities are scaled by h into slopes per
        // unit of u.
        const Eigen::Vector3d p0 = vec(a.position), p1 = vec(b.position), v0 = vec(*a.velocity), v1 = vec(*b.velocity);
        const double u2 = u * u, u3 = u2 * u;
        const Eigen::Vector3d p = (2 * u3 - 3 * u2 + 1) * p0 + h * (u3 - 2 * u2 + u) * v0 + (3 * u2 - 2 * u3) * p1 +
                                  h * (u3 - u2) * v1;
        // This is the u-derivative of the position polynomial divided by h: at u = 0 it reduces to
        // v0 and at u = 1 to v1. h is nonzero because lookups answer a knot for tiny intervals.
        const Eigen::Vector3d v = (h * (3 * u2 - 4 * u + 1) * v0 + (6 * u2 - 6 * u) * p0 - (6 * u2 - 6 * u) * p1 +
                                   h * (3 * u2 - 2 * u) * v1) /
                                  h;
        out.position = CartesianVector::from_eigen(p);
        out.velocity = CartesianVector::from_eigen(v);
    } else {
        // Without velocities on both knots, position is linear and no velocity is given.
        out.position = CartesianVector::from_eigen(vec(a.position) + u * (vec(b.position) - vec(a.position)));
    }
    return out;
}

CartesianVector Ephemeris::interpolate_position_between(const CartesianState& a, const CartesianState& b, double h,
                                                        double u) {
    // a's epoch only fills the discarded state; position depends on h and u alone.
    return interpolate_between(a, b, a.epoch, h, u).position;
}

namespace {

// Earth-fixed knots are interpolated in TEME and the result turned back at the epoch itself: the
// Earth's rotation between two knots is no cubic in their time where UT1 - UTC steps by a leap
// second, while the motion in TEME stays smooth. Nothing when a rotation cannot be had.
std::optional<CartesianState> interpolated_in_teme(const CartesianState& a, const CartesianState& b,
                                                   const time::ModifiedJulianDate& t, double h, double u) {
    const auto frame = a.reference_frame;
    // Only knots that are both ITRF or both PEF take this route; other pairs are interpolated in
    // their own frame by the caller.
    if ((frame != frames::ReferenceFrame::ITRF && frame != frames::ReferenceFrame::PEF) || b.reference_frame != frame)
        return std::nullopt;
    const auto ta = a.to_reference_frame(frames::ReferenceFrame::TEME, PerformancePriority::Speed);
    const auto tb = b.to_reference_frame(frames::ReferenceFrame::TEME, PerformancePriority::Speed);
    if (!ta || !tb) return std::nullopt;
    // Each knot is turned into TEME at its own epoch, and the result is turned back at t.
    auto back = Ephemeris::interpolate_between(*ta, *tb, t, h, u).to_reference_frame(frame, PerformancePriority::Speed);
    if (!back) return std::nullopt;
    return std::move(*back);
}

}  // namespace

std::optional<CartesianState> Ephemeris::get_state_at_epoch(const time::ModifiedJulianDate& t) const {
    const auto at = locate(*this, t);
    if (!at) return std::nullopt;
    // Clamped and exact hits return the stored knot, acceleration included.
    if (!at->interpolate) return states[at->lo];
    // Earth-fixed pairs go through TEME, and when that route yields nothing the knots are
    // interpolated in their own frame.
    if (auto turned = interpolated_in_teme(states[at->lo], states[at->lo + 1], t, at->h, at->u)) return turned;
    return interpolate_between(states[at->lo], states[at->lo + 1], t, at->h, at->u);
}

std::optional<CartesianVector> Ephemeris::get_position_at_epoch(const time::ModifiedJulianDate& t) const {
    const auto at = locate(*this, t);
    if (!at) return std::nullopt;
    if (!at->interpolate) return states.position(at->lo);
    if (auto turned = interpolated_in_teme(states[at->lo], states[at->lo + 1], t, at->h, at->u))
        return turned->position;
    return interpolate_position_between(states[at->lo], states[at->lo + 1], at->h, at->u);
}

std::optional<std::pair<KnotSpan, double>> Ephemeris::uniform_grid_window(const time::ModifiedJulianDate& t0,
                                                                         const time::ModifiedJulianDate& t1) const {
    const std::size_t n = states.size();
    const auto& grid = uniform_grid;
    // This needs a uniform grid with a positive step and at least two knots.
    if (!grid.is_uniform || n < 2 || !grid.step_seconds || !(*grid.step_seconds > 0.0)) return std::nullopt;
    // Both ends must lie within the knots, compared field by field.
    if (t0 < states.epoch(0) || states.epoch(n - 1) < t1) return std::nullopt;
    const auto s0 = eop::clock_reading_seconds(t0, grid.start_epoch);
    const auto s1 = eop::clock_reading_seconds(t1, grid.start_epoch);
    if (!s0 || !s1) return std::nullopt;
    // Rounding i0 down and i1 up makes the window cover [t0, t1]; with a step of 60 s, s0 90 and
    // s1 200 give knots 1 to 4. Since i0 < i1 <= n - 1, the subspan stays in range and holds at
    // least two knots.
    const std::uint64_t i0 = unsigned_index(std::floor(*s0 / *grid.step_seconds));
    const std::uint64_t i1 = std::min<std::uint64_t>(unsigned_index(std::ceil(*s1 / *grid.step_seconds)), n - 1);
    if (!(i0 < i1)) return std::nullopt;
    return std::pair{states.view().subspan(i0, i1 - i0 + 1), *grid.step_seconds};
}

std::optional<PackedHermiteKnots> Ephemeris::pack_hermite_knots(const time::ModifiedJulianDate& t0,
                                                                const time::ModifiedJulianDate& t1) const {
    const auto window = uniform_grid_window(t0, t1);
    if (!window) return std::nullopt;
    const auto knots = window->first;
    PackedHermiteKnots out;
    // Each knot gives six floats, position then velocity, narrowed from double.
    out.samples.reserve(6 * knots.size());
    for (const auto& knot : knots) {
        // Every knot in the window needs a velocity, or nothing is packed.
        if (!knot.velocity) return std::nullopt;
        for (double x : {knot.position.x, knot.position.y, knot.position.z, knot.velocity->x, knot.velocity->y,
                         knot.velocity->z})
            out.samples.push_back(static_cast<float>(x));
    }
    out.step_seconds = window->second;
    out.knot_count = static_cast<std::uint32_t>(knots.size());
    // start_epoch is the window's first knot, not the grid's start.
    out.start_epoch = knots.front().epoch;
    return out;
}

}  // namespace tarvelo::elements
