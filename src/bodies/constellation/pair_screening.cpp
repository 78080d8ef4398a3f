/*
 * Builds the two sides of a pair screening and lists, for each left member, the partners worth
 * screening. MemberList::of takes members in sorted key order, flags members that are one object
 * with another, and bounds each covering cache's geocentric radius, including the interpolant
 * between knots. When every member has usable bounds it also sorts indices by minimum radius, so
 * the partner queries can sweep a sorted prefix instead of scanning every index. screening_sides
 * ensures the caches over the window before listing them, and the knot window and grid functions
 * read each cache's uniform-step knots, allowing one shorter final step.
 */
#include "bodies/constellation/pair_screening.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "bodies/constellation/member_identity.hpp"
#include "bodies/satellite/grid_epochs.hpp"
#include "bodies/satellite/satellite_identity.hpp"
#include "common/float_text.hpp"
#include "parallel/pool.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::bodies {

namespace {

using Eigen::Vector3d;

// Sub-intervals per knot interval in the radius bound of the cubic Hermite interpolant.
constexpr int HERMITE_SUBDIVISIONS = 16;

// Starts empty, with lo at infinity and hi at zero, so the first widen sets both ends; a Range
// never widened keeps lo at infinity.
struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = 0.0;
    void widen(double lower, double upper) {
        if (lower < lo) lo = lower;
        if (upper > hi) hi = upper;
    }
};

// The segment p-q with both ends at radius >= rho stays at radius >= sqrt(rho^2 - |q - p|^2 / 4):
// the foot of the perpendicular from the centre lies within half the length of one end.
double segment_min_radius(double rho, double length) {
    // Example: rho = 7000 km and a 100 km chord give sqrt(49,000,000 − 2,500) ≈ 6999.82 km. The
    // max with 0 covers chords longer than 2 rho, where the segment may pass through the centre.
    return std::sqrt(std::max(0.0, rho * rho - 0.25 * length * length));
}

// Widens `range` by every radius the interpolant between two knots takes. Without velocities
// the interpolant is the chord. With them it is the cubic Hermite H(u), u in [0, 1]: sampled at
// m + 1 points, it departs from the chords between samples by at most max|H''| / (8 m^2), and
// |H''| is largest at an end because H'' is linear in u.
void widen_by_interval(Range& range, const CartesianState& a, const CartesianState& b, double h) {
    const Vector3d r0 = a.position.to_eigen(), r1 = b.position.to_eigen();
    // Without both velocities, or with an unknown interval length (NaN h), no Hermite tangents can
    // be built, so only the straight chord is bounded.
    if (!a.velocity || !b.velocity || !std::isfinite(h)) {
        const double lo = std::min(r0.norm(), r1.norm());
        range.widen(segment_min_radius(lo, (r1 - r0).norm()), std::max(r0.norm(), r1.norm()));
        return;
    }
    // The tangents are velocity times interval length because u runs over [0, 1] across h seconds;
    // km/s times s gives km.
    const Vector3d m0 = h * a.velocity->to_eigen(), m1 = h * b.velocity->to_eigen();
    const auto at = [&](double u) {
        const double u2 = u * u, u3 = u2 * u;
        // The four coefficients are the cubic Hermite basis functions, so at(0) = r0 and at(1) =
        // r1.
        return Vector3d((2 * u3 - 3 * u2 + 1) * r0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * r1 +
                        (u3 - u2) * m1);
    };
    // H''(u) is linear in u, so its norm peaks at an end: H''(0) = 6(r1 − r0) − 4m0 − 2m1 and
    // H''(1) = 6(r0 − r1) + 2m0 + 4m1.
    const double curvature = std::max((6 * (r1 - r0) - 4 * m0 - 2 * m1).norm(), (6 * (r0 - r1) + 2 * m0 + 4 * m1).norm());
    // With 16 subdivisions the divisor is 8 · 256 = 2048, so a curvature of 2048 km gives 1 km of
    // slack on each side.
    const double deviation = curvature / (8.0 * HERMITE_SUBDIVISIONS * HERMITE_SUBDIVISIONS);
    Vector3d previous = r0;
    for (int k = 1; k <= HERMITE_SUBDIVISIONS; ++k) {
        const Vector3d current = at(static_cast<double>(k) / HERMITE_SUBDIVISIONS);
        const double lo = std::min(previous.norm(), current.norm());
        // Each sample-to-sample chord bound is widened by the deviation both ways; the lower end
        // can go negative, which ephemeris_radius_bounds clamps at zero.
        range.widen(segment_min_radius(lo, (current - previous).norm()) - deviation,
                    std::max(previous.norm(), current.norm()) + deviation);
        previous = current;
    }
}

// A null right side, or the left list passed again, means a list screened against itself.
bool same_list(const MemberList& left, const MemberList* right) { return right == nullptr || right == &left; }

// Two members of one object (a burned satellite beside its old element set) are not a pair,
// within one list as across two.
bool keep_partner(const MemberList& left, const MemberList& right, bool same, double threshold, std::size_t i,
                  std::size_t j) {
    // Within one list only j > i passes, so each unordered pair appears once and no member pairs
    // with itself.
    if (same && j <= i) return false;
    // The radius test runs before any identity test.
    if (!can_approach(left.bounds[i], right.bounds[j], threshold)) return false;
    // Within one list, the twinned flags let most pairs skip one_object; across two lists every
    // surviving pair gets the full test.
    return same ? !twins_within(left, i, j) : !one_object(left.keys[i], *left.members[i], right.keys[j], *right.members[j]);
}

// Which members are one object with another: only members that share a catalogue number, or an
// id without one, can be.
std::vector<char> twinned_members(const std::vector<std::string>& keys, const std::vector<const Satellite*>& members) {
    // Members are grouped by catalogue number, or by id when they have none, and one_object is
    // tried only on pairs inside a group, so the quadratic work stays within groups.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> by_number;
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_id;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (const auto number = identifying_catalogue_number(*members[i])) by_number[*number].push_back(i);
        else by_id[members[i]->id].push_back(i);
    }
    // One 0/1 flag per member; a member is set when it matches at least one other member of its
    // group.
    std::vector<char> twinned(members.size(), 0);
    const auto mark = [&](const std::vector<std::size_t>& group) {
        for (std::size_t a = 0; a < group.size(); ++a)
            for (std::size_t b = a + 1; b < group.size(); ++b)
                if (one_object(keys[group[a]], *members[group[a]], keys[group[b]], *members[group[b]]))
                    twinned[group[a]] = twinned[group[b]] = 1;
    };
    for (const auto& [number, group] : by_number) mark(group);
    for (const auto& [id, group] : by_id) mark(group);
    return twinned;
}

}  // namespace

// Equal keys decide at once; only differing keys fall through to same_object.
bool one_object(std::string_view key_a, const Satellite& a, std::string_view key_b, const Satellite& b) {
    return key_a == key_b || same_object(a, b);
}

bool twins_within(const MemberList& list, std::size_t i, std::size_t j) {
    // Both flags are only a necessary condition: a flagged member may be the twin of some third
    // member, so one_object still decides for this pair.
    return list.twinned[i] && list.twinned[j] && one_object(list.keys[i], *list.members[i], list.keys[j], *list.members[j]);
}

bool can_approach(const RadiusBounds& a, const RadiusBounds& b, double threshold) {
    // Missing bounds always pass. With NaN each comparison is false, so NaN passes as well.
    // Example: [6800, 6900] against [7000, 7100] with threshold 50 fails, since 7000 > 6950; with
    // threshold 150 it passes.
    if (!a || !b) return true;
    return !(a->min_radius > threshold + b->max_radius) && !(b->min_radius > a->max_radius + threshold);
}

RadiusBounds ephemeris_radius_bounds(const elements::Ephemeris* ephemeris) {
    if (ephemeris == nullptr || ephemeris->states.empty()) return std::nullopt;
    const auto& states = ephemeris->states;
    Range range;
    // Every knot's radius is taken first, then every interval's interpolant widens the range
    // further.
    for (std::size_t k = 0; k < states.size(); ++k) {
        const double r = states.position(k).to_eigen().norm();
        range.widen(r, r);
    }
    const auto uniform = ephemeris->uniform_grid.is_uniform ? ephemeris->uniform_grid.step_seconds : std::nullopt;
    for (std::size_t k = 1; k < states.size(); ++k) {
        // A cache marked uniform uses its step for every interval. Otherwise the elapsed time
        // between the epochs is used, and NaN when it cannot be computed, which sends
        // widen_by_interval to the chord bound.
        const double h = uniform ? *uniform
                                 : eop::elapsed_seconds(states[k].epoch, states[k - 1].epoch)
                                       .value_or(std::numeric_limits<double>::quiet_NaN());
        widen_by_interval(range, states[k - 1], states[k], h);
    }
    // The lower end is clamped at zero because the Hermite slack can push it below.
    return MemberRadiusBounds{std::max(range.lo, 0.0), range.hi};
}

bool ephemeris_pair_can_approach(const elements::Ephemeris* a, const elements::Ephemeris* b, double threshold) {
    // Each ephemeris is bounded separately; a missing or empty one lets the pair pass.
    return can_approach(ephemeris_radius_bounds(a), ephemeris_radius_bounds(b), threshold);
}

namespace {

// A cache on a uniform grid but for a shorter last step (a window that is not a whole number of
// steps): the knots over [start, end].
std::optional<KnotWindow> short_ended_window(const elements::Ephemeris& ephemeris, const ModifiedJulianDate& start,
                                             const ModifiedJulianDate& end) {
    const auto& states = ephemeris.states;
    const std::size_t n = states.size();
    // At least three states are needed so that the head (all but the last) still has two knots to
    // give a step, and the window must lie inside the cache.
    if (n < 3 || start < states.epoch(0) || states.epoch(n - 1) < end) return std::nullopt;
    const auto head = elements::Ephemeris::uniform_grid_of(states.view().subspan(0, n - 1));
    if (!head.is_uniform || !head.step_seconds) return std::nullopt;
    const auto step = head.step_seconds;
    const auto last = eop::clock_reading_seconds(states.epoch(n - 1), states.epoch(n - 2));
    const auto s0 = eop::clock_reading_seconds(start, states.epoch(0));
    const auto s1 = eop::clock_reading_seconds(end, states.epoch(0));
    // The last interval must be positive and strictly shorter than the head's step; every epoch
    // offset must be readable.
    if (!last || !(*last > 0.0 && *last < *step) || !s0 || !s1) return std::nullopt;
    // floor and ceil make the chosen knots bracket the window. Example: step 60 s, six knots with
    // a 30 s last step, start 90 s and end 250 s after the first knot give i0 = 1 and i1 =
    // ceil(4.17) = 5, the last knot.
    const auto i0 = static_cast<std::size_t>(std::max(0.0, std::floor(*s0 / *step)));
    const auto i1 = static_cast<std::size_t>(std::min(static_cast<double>(n - 1), std::ceil(*s1 / *step)));
    // Fewer than two knots hold no interval to interpolate.
    if (!(i0 < i1)) return std::nullopt;
    KnotWindow window{states.view().subspan(i0, i1 - i0 + 1), *step, std::nullopt};
    // Only a window that reaches the cache's final knot carries the short step.
    if (i1 == n - 1) window.last_step_seconds = *last;
    return window;
}

}  // namespace

bool same_knot_epochs(const KnotGrid& a, const KnotGrid& b, double tolerance) {
    // Knot epochs line up only when the origins match and the steps agree within tolerance.
    if (!(a.origin == b.origin) || !(std::abs(a.step_seconds - b.step_seconds) <= tolerance)) return false;
    // With no short step on either side, knot k is at origin + k step in both, whatever the
    // counts.
    if (!a.last_step_seconds && !b.last_step_seconds) return true;
    // A short step sits only on the final interval, so the counts must match and the final steps
    // must agree.
    return a.positions.size() == b.positions.size() && std::abs(a.final_step() - b.final_step()) <= tolerance;
}

std::optional<KnotWindow> ephemeris_knot_window(const elements::Ephemeris& ephemeris, const ModifiedJulianDate& start,
                                                const ModifiedJulianDate& end) {
    std::optional<KnotWindow> window;
    // The plain uniform grid is tried first, and the short-ended grid only when it fails.
    if (const auto uniform = ephemeris.uniform_grid_window(start, end))
        window = KnotWindow{uniform->first, uniform->second, std::nullopt};
    else
        window = short_ended_window(ephemeris, start, end);
    // Hermite interpolation needs a velocity at every knot, so a single missing one rejects the
    // whole window.
    if (window && !std::ranges::all_of(window->knots, [](const CartesianState& k) { return k.velocity.has_value(); }))
        return std::nullopt;
    return window;
}

std::optional<KnotGrid> ephemeris_knot_grid(const elements::Ephemeris& ephemeris, const ModifiedJulianDate& start,
                                            const ModifiedJulianDate& end) {
    const auto window = ephemeris_knot_window(ephemeris, start, end);
    if (!window) return std::nullopt;
    KnotGrid grid;
    grid.positions.reserve(window->knots.size());
    grid.velocities.reserve(window->knots.size());
    // Every knot here has a velocity, as ephemeris_knot_window checked, so the dereference is
    // guarded.
    for (const auto& knot : window->knots) {
        grid.positions.push_back({knot.position.x, knot.position.y, knot.position.z});
        grid.velocities.push_back({knot.velocity->x, knot.velocity->y, knot.velocity->z});
    }
    grid.origin = window->knots.front().epoch;
    grid.step_seconds = window->step_seconds;
    grid.last_step_seconds = window->last_step_seconds;
    return grid;
}

MemberList MemberList::of(const Constellation& constellation, const ModifiedJulianDate& start,
                          const ModifiedJulianDate& end) {
    MemberList list;
    list.keys = constellation.sorted_keys();
    // The list holds pointers to the constellation's satellites rather than copies.
    for (const auto& key : list.keys) list.members.push_back(&constellation.satellites.at(key));
    list.twinned = twinned_members(list.keys, list.members);
    // A cache over another window says nothing of the motion inside this one.
    list.bounds = parallel::parallel_map<RadiusBounds>(list.size(), [&](std::size_t i) -> RadiusBounds {
        const auto& cache = list.members[i]->ephemeris;
        // A cache that does not cover [start, end] gives no bounds, so its pairs always pass the
        // prefilter.
        if (!ephemeris_covers(cache.get(), start, end)) return std::nullopt;
        return ephemeris_radius_bounds(cache.get());
    });
    // Sweep inputs are built only when every bound is present and free of NaN; NaN would break the
    // sort and the partition_point search.
    const bool sweepable = std::ranges::all_of(list.bounds, [](const RadiusBounds& b) {
        return b && !std::isnan(b->min_radius) && !std::isnan(b->max_radius);
    });
    if (!sweepable) return list;
    std::vector<std::uint32_t> order(list.size());
    std::iota(order.begin(), order.end(), 0u);
    // stable_sort keeps key order among equal minimum radii.
    std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
        return list.bounds[a]->min_radius < list.bounds[b]->min_radius;
    });
    for (auto j : order) list.sorted_min_radii.push_back(list.bounds[j]->min_radius);
    list.min_radius_order = std::move(order);
    return list;
}

std::expected<void, PropagationError> validate_screen(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                     double distance_threshold) {
    using propagation::PropagationErrorKind;
    // NaN fails isfinite, so NaN, infinite and negative thresholds are all refused here.
    if (!std::isfinite(distance_threshold) || distance_threshold < 0.0)
        return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::Generic,
            "distance_threshold must be a finite, non-negative distance in km, got " + text::plain(distance_threshold)));
    const auto inverted = ends_before(start, end);
    // ends_before can itself fail, and its error is passed through unchanged.
    if (!inverted) return std::unexpected(inverted.error());
    if (*inverted)
        return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::Generic, "end " + end.to_iso() + " is before start " + start.to_iso()));
    return {};
}

std::expected<ScreeningSides, PropagationError> screening_sides(Constellation& self, Constellation* other,
                                                                const ModifiedJulianDate& start,
                                                                const ModifiedJulianDate& end, DevicePreference device) {
    // Self's cache is ensured before anything else. Other's cache is ensured only after the sides
    // are checked as distinct, so a refused pair never builds it.
    if (auto ensured = self.ensure_ephemeris_cache(start, end, device); !ensured)
        return std::unexpected(ensured.error());
    if (!other) return ScreeningSides{MemberList::of(self, start, end), std::nullopt};
    // One object on both sides (one key, or one catalogue number) is not screened against itself;
    // two satellites the names cannot tell apart are refused.
    if (auto distinct = check_screened_sides(MemberName::Key, self, other); !distinct)
        return std::unexpected(distinct.error());
    if (auto ensured = other->ensure_ephemeris_cache(start, end, device); !ensured)
        return std::unexpected(ensured.error());
    return ScreeningSides{MemberList::of(self, start, end), MemberList::of(*other, start, end)};
}

namespace {

// of_cache(cache) of every member with a cache, on the pool, in member order; none without.
template <typename T, typename F>
std::vector<std::optional<T>> over_member_caches(std::span<const Satellite* const> members, F&& of_cache) {
    return parallel::parallel_map<std::optional<T>>(members.size(), [&](std::size_t i) -> std::optional<T> {
        const auto& cache = members[i]->ephemeris;
        // A member without a cache gives none and of_cache is not called.
        if (!cache) return std::nullopt;
        return of_cache(*cache);
    });
}

}  // namespace

std::vector<std::optional<KnotWindow>> member_knot_windows(std::span<const Satellite* const> members,
                                                           const ModifiedJulianDate& start,
                                                           const ModifiedJulianDate& end) {
    return over_member_caches<KnotWindow>(
        members, [&](const elements::Ephemeris& cache) { return ephemeris_knot_window(cache, start, end); });
}

std::vector<std::optional<KnotGrid>> member_knot_grids(std::span<const Satellite* const> members,
                                                       const ModifiedJulianDate& start,
                                                       const ModifiedJulianDate& end, std::span<const char> wanted) {
    return parallel::parallel_map<std::optional<KnotGrid>>(members.size(), [&](std::size_t i) -> std::optional<KnotGrid> {
        const auto& cache = members[i]->ephemeris;
        // wanted is indexed like members and must be at least as long.
        if (!wanted[i] || !cache) return std::nullopt;
        return ephemeris_knot_grid(*cache, start, end);
    });
}

std::vector<std::uint32_t> plain_partners_for_index(const MemberList& left, const MemberList* right,
                                                    double threshold, std::size_t i) {
    const bool same = same_list(left, right);
    const MemberList& other = same ? left : *right;
    std::vector<std::uint32_t> partners;
    // The plain scan tests every candidate index, so it costs one pass over the other list per
    // left index.
    for (std::size_t j = same ? i + 1 : 0; j < other.size(); ++j)
        if (keep_partner(left, other, same, threshold, i, j)) partners.push_back(static_cast<std::uint32_t>(j));
    return partners;
}

namespace {

// Calls f(j) for every partner j of left index i that passes the prefilter, by the sweep: any
// such j has min_radius(j) <= max_radius(i) + threshold, so the prefix of partners up to that
// radius holds every one of them.
template <typename F>
void sweep_partners(const MemberList& left, const MemberList* right, double threshold, std::size_t i, F&& f) {
    const bool same = same_list(left, right);
    const MemberList& other = same ? left : *right;
    // A partner whose minimum radius exceeds x fails can_approach, so the sweep stops there.
    // Example: max radius 7100 and threshold 5 give x = 7105; radii [6700, 7000, 7105, 7200] give
    // c = 3.
    const double x = left.bounds[i]->max_radius + threshold;
    const auto& radii = other.sorted_min_radii;
    // partition_point needs sorted_min_radii ascending, which the stable_sort in MemberList::of
    // provides.
    const auto c = static_cast<std::size_t>(
        std::partition_point(radii.begin(), radii.end(), [&](double r) { return r <= x; }) - radii.begin());
    for (std::size_t k = 0; k < c; ++k) {
        const auto j = (*other.min_radius_order)[k];
        // keep_partner still applies the other radius test, the j > i rule within one list, and
        // the identity checks.
        if (keep_partner(left, other, same, threshold, i, j)) f(j);
    }
}

bool sweepable(const MemberList& left, const MemberList* right) {
    const MemberList& other = same_list(left, right) ? left : *right;
    // When a list screens itself, only that list's sweep inputs are needed.
    return left.min_radius_order && other.min_radius_order;
}

}  // namespace

std::vector<std::uint32_t> sweep_partners_for_index(const MemberList& left, const MemberList* right,
                                                    double threshold, std::size_t i) {
    std::vector<std::uint32_t> partners;
    sweep_partners(left, right, threshold, i, [&](std::uint32_t j) { partners.push_back(j); });
    // The sweep visits partners in radius order, so sorting restores the ascending order of the
    // plain scan.
    std::ranges::sort(partners);
    return partners;
}

std::size_t partner_count_for_index(const MemberList& left, const MemberList* right, double threshold,
                                    std::size_t i) {
    if (!sweepable(left, right)) return plain_partners_for_index(left, right, threshold, i).size();
    std::size_t count = 0;
    // The sweep only counts, so no partner vector is built.
    sweep_partners(left, right, threshold, i, [&](std::uint32_t) { ++count; });
    return count;
}

std::vector<std::uint32_t> partners_for_index(const MemberList& left, const MemberList* right, double threshold,
                                              std::size_t i) {
    // Both paths return the same ascending list; the sweep needs sweep inputs on both sides.
    if (sweepable(left, right)) return sweep_partners_for_index(left, right, threshold, i);
    return plain_partners_for_index(left, right, threshold, i);
}

}  // namespace tarvelo::bodies
