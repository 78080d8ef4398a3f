#pragma once
// The broad phase of close-approach screening for members on one common knot grid: interval by
// interval, each member's arc lies inside the box of its Bezier control points, and only pairs
// whose boxes come within the threshold are solved on that interval. A pair's closest approach
// within the threshold lies in such an interval, so the result equals the knot kernel run over
// the whole grid. The models' minima are then found again on the members' own motion.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bodies/constellation/pair_screening.hpp"

namespace tarvelo::bodies {

// One member on the common grid: its knots, read in place in its cache, its side (0 left,
// 1 right) and index there, and its model margin (member_margin_km).
struct GriddedMember {
    const KnotWindow* window = nullptr;
    std::string_view key;
    const Satellite* satellite = nullptr;
    std::uint8_t side = 0;
    std::uint32_t index = 0;
    double margin_km = 0.0;
    bool twinned = false;  // one object with another member of its side (MemberList::twinned)
};

// A pair's approach: left (or lower) index, right (or higher) index, and, for a model's minimum,
// how far the model's range may stray from the satellites' (the two members' margins).
struct IndexedApproach {
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    CloseApproach approach;
    double margin_km = 0.0;
};

// The model's minima within `threshold` plus the two members' margins of every pair of `members`
// on the grid that are not the same object (one_object) (intra: every two members of side 0;
// cross: a side 0 member with a side 1 member), inside `window` (which the grid encloses), those
// of a pair that may hold its closest approach (keep_near_least), in no particular order. The grids
// must share origin, steps and knot count.
[[nodiscard]] std::vector<IndexedApproach> screen_common_grid(std::span<const GriddedMember> members, bool cross,
                                                              double threshold, const SearchWindow& window);

// A cubic between cache knots minutes apart errs by hundreds of metres in low orbit, and by more
// for coarser caches and faster curves (tens of km between knots 900 s apart): the models' minima
// are sought up to the threshold plus both members' margins, and each is found again on the
// satellites' own motion, so that a report does not depend on which caches exist. A pair's
// margin is at least this (twice the error of knots 300 s apart at the lowest orbits).
inline constexpr double MODEL_MARGIN_KM = 1.0;

// A member's share of a pair's margin (km): half of MODEL_MARGIN_KM, or twice the error its
// cubic between knots can reach when that is more. The cubic between knots h apart errs by up to
// h^4/384 of the motion's fourth derivative; the cubic over two steps errs at its middle sixteen
// times as much, and the knot there shows how much: the largest over the window, sixteenth part.
// Without knots (no cache on a uniform grid) the share is the least one.
[[nodiscard]] double member_margin_km(const KnotWindow* window);
[[nodiscard]] std::vector<double> member_margins_km(std::span<const std::optional<KnotWindow>> windows);

// The satellites of an approach: (primary, secondary).
using ApproachPair = std::function<std::pair<const Satellite*, const Satellite*>(const IndexedApproach&)>;

// Adds a model minimum to the minima of its pair (`minima`, least first), keeping those that may
// hold the pair's closest approach: within twice the pair's margin of the least, since the
// propagators may put any of them closest. With the least margin (caches of 300 s and finer in
// low orbit) only the least is kept: the model ranks passes as the propagators do to well under a
// km, and a pair that stays near its partner (a train) would otherwise be refined at every knot.
void keep_near_least(std::vector<IndexedApproach>& minima, IndexedApproach found);

// The closest approach of each pair (the first on equal ranges), by ascending (i, j).
[[nodiscard]] std::vector<IndexedApproach> dedup_close_approaches(std::span<const IndexedApproach> approaches);

// Each pair's closest approach within `threshold`, by ascending (i, j), from its model minima
// (`found`, those keep_near_least keeps): each found again on the satellites' own motion within one cache step
// (`step_seconds`, at least 300 s) of the model's epoch (refine_close_approach), least model range
// first, until the next cannot come closer than the closest found (its model range less the
// pair's margin). Pairs run in parallel on the pool. A minimum whose motion cannot be evaluated
// there keeps its model range.
[[nodiscard]] std::vector<IndexedApproach> closest_refined(std::vector<IndexedApproach> found,
                                                           const ApproachPair& pair_of, const SearchWindow& window,
                                                           double threshold, double step_seconds);

}  // namespace tarvelo::bodies
