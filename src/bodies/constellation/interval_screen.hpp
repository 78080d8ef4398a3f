#pragma once
// The broad phase of close-approach screening for members on one common knot grid: interval by
// interval, each member's arc lies inside the box of its Bezier control points, and only pairs
// whose boxes come within the threshold are solved on that interval. A pair's closest approach
// within the threshold lies in such an interval, so the result equals the knot kernel run over
// the whole grid.
#include <cstdint>
#include <span>
#include <string_view>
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

}  // namespace tarvelo::bodies
