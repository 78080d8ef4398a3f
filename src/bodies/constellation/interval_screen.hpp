#pragma once
// The broad phase of close-approach screening for members on one common knot grid: interval by
// interval, each member's arc lies inside the box of its Bezier control points, and only pairs
// whose boxes come within the threshold are solved on that interval. A pair's closest approach
// within the threshold lies in such an interval, so the result equals the knot kernel run over
// the whole grid. The models' minima are then found again on the members' own motion.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bodies/constellation/pair_screening.hpp"

namespace tarvelo::bodies {

// One member on the common grid: its knots, read in place in its cache, its side (0 left,
// 1 right) and index there.
struct GriddedMember {
    const KnotWindow* window = nullptr;
    std::string_view key;
    const Satellite* satellite = nullptr;  // read only in cross screening
    std::uint8_t side = 0;
    std::uint32_t index = 0;
};

// A pair's approach: left (or lower) index, right (or higher) index.
struct IndexedApproach {
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    CloseApproach approach;
};

// The closest approach within `threshold` of every pair of `members` on the grid (intra: every
// two members of side 0; cross: a side 0 member with a side 1 member that is not the same object,
// one_object), one per pair, in no particular order, inside `window` (which the grid encloses).
// The grids must share origin, steps and knot count.
[[nodiscard]] std::vector<IndexedApproach> screen_common_grid(std::span<const GriddedMember> members, bool cross,
                                                              double threshold, const SearchWindow& window);

// A cubic between cache knots minutes apart errs by hundreds of metres in low orbit, and by other
// amounts for caches of other steps: the models' minima are sought up to this far above the
// threshold (twice that error for knots 300 s apart at the lowest orbits), and each is found again
// on the satellites' own motion, so that a report does not depend on which caches exist.
inline constexpr double MODEL_MARGIN_KM = 1.0;

// The satellites of an approach: (primary, secondary).
using ApproachPair = std::function<std::pair<const Satellite*, const Satellite*>(const IndexedApproach&)>;

// Every approach's minimum found again within one cache step of the model's epoch
// (refine_close_approach), on the pool; those within `threshold`, in their order. A pair whose
// motion cannot be evaluated there keeps its model minimum.
[[nodiscard]] std::vector<IndexedApproach> refine_approaches(std::vector<IndexedApproach> found,
                                                             const ApproachPair& pair_of, const SearchWindow& window,
                                                             double threshold);

}  // namespace tarvelo::bodies
