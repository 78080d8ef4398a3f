#include "bodies/constellation/interval_screen.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <tuple>
#include <iterator>
#include <limits>
#include <map>
#include <unordered_map>

#include "bodies/satellite/pair_sampling.hpp"
#include "math/hermite.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {

namespace {

// Quantile of the first sub-arc extents that sets the finest cell.
constexpr double FINEST_CELL_QUANTILE = 0.9;

// Intervals screened between merges: bounds the approaches held before they are reduced to
// one per pair.
constexpr std::size_t INTERVALS_PER_BATCH = 64;

struct Box {
    std::array<double, 3> lo, hi;
};

// Each interval is screened as this many sub-arcs: smaller boxes meet fewer strangers.
constexpr int SUB_ARCS = 4;

// Bezier control points of each sub-arc as weights of (r_k, h v_k, r_k+1, h v_k+1): the cubic
// Hermite arc restricted to u in [u0, u1] has control points H(u0), H(u0) + du H'(u0) / 3,
// H(u1) - du H'(u1) / 3, H(u1) and lies in their convex hull.
using ControlWeights = std::array<std::array<double, 4>, 4>;
std::array<ControlWeights, SUB_ARCS> sub_arc_weights() {
    std::array<ControlWeights, SUB_ARCS> out{};
    for (int part = 0; part < SUB_ARCS; ++part) {
        const double u0 = static_cast<double>(part) / SUB_ARCS, u1 = static_cast<double>(part + 1) / SUB_ARCS;
        const double du = u1 - u0;
        const auto b0 = math::cubic_hermite_weights(u0), b1 = math::cubic_hermite_weights(u1);
        const auto d0 = math::cubic_hermite_slopes(u0), d1 = math::cubic_hermite_slopes(u1);
        for (int w = 0; w < 4; ++w) {
            out[part][0][w] = b0[w];
            out[part][1][w] = b0[w] + du * d0[w] / 3.0;
            out[part][2][w] = b1[w] - du * d1[w] / 3.0;
            out[part][3][w] = b1[w];
        }
    }
    return out;
}
const std::array<ControlWeights, SUB_ARCS> SUB_ARC_WEIGHTS = sub_arc_weights();

// Rounding allowances of the box tests: absolute (km) and relative to the coordinates.
constexpr double ROUNDING_KM = 1e-6;
constexpr double ROUNDING_RELATIVE = 1e-12;

// A cubic Bezier curve: control point, then axis.
using Controls = std::array<std::array<double, 3>, 4>;

// A member's knots at both ends of one interval, gathered so the interval reads them from one
// compact array.
struct IntervalKnots {
    std::array<double, 3> r0, v0, r1, v1;
    IntervalKnots() = default;
    IntervalKnots(const GriddedMember& m, std::size_t k) {
        const auto& a = m.window->knots[k];
        const auto& b = m.window->knots[k + 1];
        r0 = {a.position.x, a.position.y, a.position.z}, v0 = {a.velocity->x, a.velocity->y, a.velocity->z};
        r1 = {b.position.x, b.position.y, b.position.z}, v1 = {b.velocity->x, b.velocity->y, b.velocity->z};
    }
};

Controls sub_arc_controls(const IntervalKnots& g, double h, int part) {
    Controls q;
    for (int c = 0; c < 3; ++c) {
        const std::array<double, 4> p{g.r0[c], h * g.v0[c], g.r1[c], h * g.v1[c]};
        for (int point = 0; point < 4; ++point) {
            const auto& w = SUB_ARC_WEIGHTS[part][point];
            q[point][c] = w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + w[3] * p[3];
        }
    }
    return q;
}

// The box of the control points, which holds the curve. A NaN control point makes both bounds
// of its axis NaN, so the box overlaps nothing.
Box hull_box(const Controls& q) {
    Box box;
    for (int c = 0; c < 3; ++c) {
        double lo = INFINITY, hi = -INFINITY;
        for (const auto& point : q) {
            lo = point[c] < lo || std::isnan(point[c]) ? point[c] : lo;
            hi = point[c] > hi || std::isnan(point[c]) ? point[c] : hi;
        }
        box.lo[c] = lo;
        box.hi[c] = hi;
    }
    return box;
}

// The hull box widened by `pad`, and by a millimetre and more for far-flung coordinates for the
// rounding of the control points against the kernel's own evaluation of the arc.
Box padded_hull(const Controls& q, double pad) {
    Box box = hull_box(q);
    for (int c = 0; c < 3; ++c) {
        const double margin = pad + ROUNDING_KM + ROUNDING_RELATIVE * std::max(std::abs(box.lo[c]), std::abs(box.hi[c]));
        box.lo[c] -= margin;
        box.hi[c] += margin;
    }
    return box;
}

double extent(const Box& b) { return std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]}); }

// De Casteljau at u = 1/2: the two halves of the curve, each again a cubic Bezier curve.
std::pair<Controls, Controls> halve(const Controls& q) {
    Controls left, right;
    for (int c = 0; c < 3; ++c) {
        const double m01 = 0.5 * (q[0][c] + q[1][c]), m12 = 0.5 * (q[1][c] + q[2][c]), m23 = 0.5 * (q[2][c] + q[3][c]);
        const double m012 = 0.5 * (m01 + m12), m123 = 0.5 * (m12 + m23), mid = 0.5 * (m012 + m123);
        left[0][c] = q[0][c], left[1][c] = m01, left[2][c] = m012, left[3][c] = mid;
        right[0][c] = mid, right[1][c] = m123, right[2][c] = m23, right[3][c] = q[3][c];
    }
    return {left, right};
}

bool overlap(const Box& a, const Box& b) {
    for (int c = 0; c < 3; ++c)
        if (!(a.lo[c] <= b.hi[c] && b.lo[c] <= a.hi[c])) return false;
    return true;
}

Box empty_region() { return {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}}; }
void enclose(Box& region, const Box& b) {
    for (int c = 0; c < 3; ++c) {
        region.lo[c] = std::min(region.lo[c], b.lo[c]);
        region.hi[c] = std::max(region.hi[c], b.hi[c]);
    }
}

// Halvings of a fast sub-arc (a diverging element set): each about halves the box, and a box
// of 10^23 km needs 70 to reach the cells of ordinary members.
constexpr int MAX_SPLIT_DEPTH = 96;

// Appends the boxes of a member's sub-arc: the sub-arc's own box, or, while it exceeds the
// finest cell and reaches `region` (where the ordinary members are), the boxes of its halves.
// Pieces outside the region stay whole: they can only meet other large boxes.
void add_pieces(const Controls& q, const Box& box, std::uint32_t owner, double pad, double fine, const Box& region,
                int depth, std::vector<Box>& boxes, std::vector<std::uint32_t>& owners) {
    if (depth == 0 || !(extent(box) > fine) || !overlap(box, region)) {
        boxes.push_back(box);
        owners.push_back(owner);
        return;
    }
    const auto [left, right] = halve(q);
    add_pieces(left, padded_hull(left, pad), owner, pad, fine, region, depth - 1, boxes, owners);
    add_pieces(right, padded_hull(right, pad), owner, pad, fine, region, depth - 1, boxes, owners);
}

// Halvings of a relative arc before its pair is handed to the kernel.
constexpr int MAX_RELATIVE_DEPTH = 12;

// The relative arc a - b on an interval is the Bezier curve of the differences of the two
// members' control points, inside the box of those points: when the box stays farther than
// `reach` from the origin, so does every point of the arc, and the kernel (which only evaluates
// points of that arc) keeps nothing there. Halves are tried in turn until one may reach and is
// no larger than `reach`.
bool relative_arc_may_reach(const Controls& q, double reach, int depth) {
    const Box box = hull_box(q);
    double gap2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double gap = box.lo[c] > 0.0 ? box.lo[c] : (box.hi[c] < 0.0 ? -box.hi[c] : 0.0);
        gap2 += gap * gap;
    }
    if (gap2 > reach * reach) return false;
    if (depth == 0 || !(extent(box) > reach)) return true;  // NaN: the kernel decides
    const auto [left, right] = halve(q);
    return relative_arc_may_reach(left, reach, depth - 1) || relative_arc_may_reach(right, reach, depth - 1);
}

// Whether the relative arc of two members may come within the threshold on one of the sub-arcs
// in `parts` (a mask). The relative control points are differences of larger coordinates: the
// reach allows for their rounding.
bool interval_may_reach(const IntervalKnots& a, const IntervalKnots& b, double h, double threshold,
                        std::uint32_t parts) {
    IntervalKnots relative;
    double scale = 0.0;
    for (int c = 0; c < 3; ++c) {
        scale = std::max({scale, std::abs(a.r0[c]), std::abs(a.r1[c]), std::abs(b.r0[c]), std::abs(b.r1[c]),
                          std::abs(h * a.v0[c]), std::abs(h * a.v1[c]), std::abs(h * b.v0[c]), std::abs(h * b.v1[c])});
        relative.r0[c] = a.r0[c] - b.r0[c];
        relative.v0[c] = a.v0[c] - b.v0[c];
        relative.r1[c] = a.r1[c] - b.r1[c];
        relative.v1[c] = a.v1[c] - b.v1[c];
    }
    const double reach = threshold + ROUNDING_KM + 4 * ROUNDING_RELATIVE * scale;
    for (int part = 0; part < SUB_ARCS; ++part)
        if ((parts >> part & 1u) && relative_arc_may_reach(sub_arc_controls(relative, h, part), reach, MAX_RELATIVE_DEPTH))
            return true;
    return false;
}

// Cells are packed 21 bits per axis; boxes beyond +-2^20 cells wrap onto other cells, which
// only adds candidates.
std::int64_t cell_index(double x, double size) { return static_cast<std::int64_t>(std::floor(x / size)); }
std::uint64_t cell_key(std::int64_t x, std::int64_t y, std::int64_t z) {
    constexpr std::uint64_t mask = (1u << 21) - 1;
    return (static_cast<std::uint64_t>(x) & mask) << 42 | (static_cast<std::uint64_t>(y) & mask) << 21 |
           (static_cast<std::uint64_t>(z) & mask);
}

// The cell of the lower corner of two overlapping boxes' intersection, which both occupy.
std::uint64_t corner_cell(const Box& a, const Box& b, double cell) {
    return cell_key(cell_index(std::max(a.lo[0], b.lo[0]), cell), cell_index(std::max(a.lo[1], b.lo[1]), cell),
                    cell_index(std::max(a.lo[2], b.lo[2]), cell));
}

// A hierarchy of grids, each level's cells LEVEL_RATIO times the last's. A box belongs to the
// finest level whose cell is at least its extent, so it touches at most two cells per axis
// there; boxes beyond the coarsest level (or far-flung) meet the others directly.
constexpr int LEVELS = 12;
constexpr double LEVEL_RATIO = 4.0;
constexpr std::uint8_t WIDE_BOX = LEVELS;
constexpr std::uint8_t NO_BOX = LEVELS + 1;  // a NaN bound: overlaps nothing
constexpr std::uint32_t VISITOR = 1u << 31;  // rank flag of a finer box entered in a coarser level

// Candidate pairs: (lower member << 32 | higher member, mask of the sub-arcs where they met).
using Candidates = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

using Entry = std::pair<std::uint64_t, std::uint32_t>;  // cell, box rank

// Buffers reused across the sub-arcs of an interval.
struct Scratch {
    std::vector<std::uint8_t> level;
    std::vector<std::uint32_t> entered;
    std::vector<Entry> entries, sorted;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> wide, outside;
};

// Orders `entries` by cell, keeping their order within a cell: a counting sort by a hash of
// the cell into about two buckets per entry, then each bucket (a cell or two) sorted in place.
void group_by_cell(Scratch& s) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * s.entries.size(), 2));
    const int shift = 64 - std::countr_zero(size);
    const auto bucket = [&](std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> shift; };
    s.counts.assign(size + 1, 0);
    for (const auto& e : s.entries) ++s.counts[bucket(e.first) + 1];
    for (std::size_t c = 1; c <= size; ++c) s.counts[c] += s.counts[c - 1];
    s.sorted.resize(s.entries.size());
    for (const auto& e : s.entries) s.sorted[s.counts[bucket(e.first)]++] = e;
    // counts[c] now ends bucket c.
    for (std::size_t c = 0, begin = 0; c < size; begin = s.counts[c++]) {
        const auto first = s.sorted.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = s.sorted.begin() + static_cast<std::ptrdiff_t>(s.counts[c]);
        for (auto i = first + 1; i < last; ++i)  // insertion sort: stable, and buckets are tiny
            for (auto j = i; j > first && (j - 1)->first > j->first; --j) std::iter_swap(j - 1, j);
    }
    std::swap(s.entries, s.sorted);
}

std::uint8_t box_level(const Box& b, const std::array<double, LEVELS>& cells) {
    double extent = 0.0;
    for (int c = 0; c < 3; ++c) {
        if (std::isnan(b.lo[c]) || std::isnan(b.hi[c])) return NO_BOX;
        extent = std::max(extent, b.hi[c] - b.lo[c]);
    }
    std::uint8_t level = 0;
    while (level < LEVELS && !(extent <= cells[level])) ++level;
    if (level == LEVELS) return WIDE_BOX;
    // Decided in floating point: a far-away box never reaches an integer cast.
    for (int c = 0; c < 3; ++c)
        if (!(std::abs(b.lo[c] / cells[level]) < 1e15 && std::abs(b.hi[c] / cells[level]) < 1e15)) return WIDE_BOX;
    return level;
}

bool inside(const Box& b, const Box& region) {
    for (int c = 0; c < 3; ++c)
        if (!(region.lo[c] <= b.lo[c] && b.hi[c] <= region.hi[c])) return false;
    return true;
}

// Adds to `candidates` the pairs whose boxes overlap (boxes padded by half the threshold), each
// once. `region` holds the ordinary members, and a box larger than the finest cell that reaches
// it has been halved into pieces that fit, unless halving ran out. So boxes that fit the finest
// cell meet on the finest grid; a larger box outside the region meets, on the level of its size,
// only the boxes not inside the region (no box inside can reach it); and the rest (too large
// for any level, far-flung, or out of halvings) meet the others directly. On a grid a pair is
// taken in the cell that holds the lower corner of the two boxes' intersection, which both
// occupy.
void candidate_pairs(const std::vector<Box>& boxes, const std::vector<std::uint32_t>& owners,
                     const std::array<double, LEVELS>& cells, const Box& region, Candidates& candidates, Scratch& s) {
    const auto add = [&](std::uint32_t a, std::uint32_t b) {
        const auto oa = owners[a], ob = owners[b];
        if (oa != ob) candidates.emplace_back(std::uint64_t{std::min(oa, ob)} << 32 | std::max(oa, ob), 0u);
    };
    const std::size_t n = boxes.size();
    s.level.resize(n);
    s.wide.clear();
    s.outside.clear();
    std::array<Box, LEVELS> regions;
    regions.fill(empty_region());
    for (std::uint32_t m = 0; m < n; ++m) {
        auto level = box_level(boxes[m], cells);
        if (level > 0 && level < LEVELS && overlap(boxes[m], region)) level = WIDE_BOX;
        s.level[m] = level;
        if (level == WIDE_BOX) s.wide.push_back(m);
        if (level >= LEVELS) continue;
        enclose(regions[level], boxes[m]);
        if (!inside(boxes[m], region)) s.outside.push_back(m);
    }
    for (int level = 0; level < LEVELS; ++level) {
        if (!(regions[level].lo[0] <= regions[level].hi[0])) continue;  // no box of its own
        // The level's own boxes first, then the finer ones that may reach them: in each cell the
        // own boxes come first and visitors meet only those.
        s.entered.clear();
        if (level == 0) {
            for (std::uint32_t m = 0; m < n; ++m)
                if (s.level[m] == 0) s.entered.push_back(m);
        } else {
            for (const auto m : s.outside)
                if (s.level[m] == level) s.entered.push_back(m);
            for (const auto m : s.outside)
                if (s.level[m] < level && overlap(boxes[m], regions[level])) s.entered.push_back(m | VISITOR);
        }
        const double cell = cells[level];
        s.entries.clear();
        for (const auto rank : s.entered) {
            const auto& b = boxes[rank & ~VISITOR];
            const auto x0 = cell_index(b.lo[0], cell), x1 = cell_index(b.hi[0], cell);
            const auto y0 = cell_index(b.lo[1], cell), y1 = cell_index(b.hi[1], cell);
            const auto z0 = cell_index(b.lo[2], cell), z1 = cell_index(b.hi[2], cell);
            for (auto x = x0; x <= x1; ++x)
                for (auto y = y0; y <= y1; ++y)
                    for (auto z = z0; z <= z1; ++z) s.entries.emplace_back(cell_key(x, y, z), rank);
        }
        group_by_cell(s);
        const auto& entries = s.entries;
        for (std::size_t g0 = 0; g0 < entries.size();) {
            std::size_t g1 = g0;
            while (g1 < entries.size() && entries[g1].first == entries[g0].first) ++g1;
            for (std::size_t p = g0; p < g1 && !(entries[p].second & VISITOR); ++p) {
                const auto a = entries[p].second;
                const auto& ba = boxes[a];
                for (std::size_t q = p + 1; q < g1; ++q) {
                    const auto b = entries[q].second & ~VISITOR;
                    const auto& bb = boxes[b];
                    if (overlap(ba, bb) && corner_cell(ba, bb, cell) == entries[g0].first) add(a, b);
                }
            }
            g0 = g1;
        }
    }
    for (std::size_t x = 0; x < s.wide.size(); ++x) {
        const auto a = s.wide[x];
        for (std::size_t y = x + 1; y < s.wide.size(); ++y)
            if (overlap(boxes[a], boxes[s.wide[y]])) add(a, s.wide[y]);
        if (overlap(boxes[a], region)) {
            for (std::uint32_t b = 0; b < n; ++b)
                if (s.level[b] < LEVELS && overlap(boxes[a], boxes[b])) add(a, b);
        } else {
            for (const auto b : s.outside)
                if (overlap(boxes[a], boxes[b])) add(a, b);
        }
    }
}

// The approaches of interval k, of `length` seconds, on a grid of step h.
std::vector<IndexedApproach> screen_interval(std::span<const GriddedMember> members, bool cross, double threshold,
                                             std::size_t k, double h, double length,
                                             const std::array<double, LEVELS>& cells, const ModifiedJulianDate& origin,
                                             const SearchWindow& window) {
    const std::size_t n = members.size();
    Candidates candidates;
    Scratch scratch;
    std::vector<IntervalKnots> knots;
    knots.reserve(n);
    for (const auto& m : members) knots.emplace_back(m, k);
    std::vector<Controls> arcs(n);
    std::vector<Box> arc_boxes(n), boxes;
    std::vector<std::uint32_t> owners;
    // Half the threshold and the member's margin on each box.
    const auto pad = [&](std::size_t m) { return 0.5 * threshold + members[m].margin_km; };
    for (int part = 0; part < SUB_ARCS; ++part) {
        Box region = empty_region();
        for (std::size_t m = 0; m < n; ++m) {
            arcs[m] = sub_arc_controls(knots[m], length, part);
            arc_boxes[m] = padded_hull(arcs[m], pad(m));
            if (extent(arc_boxes[m]) <= cells[0]) enclose(region, arc_boxes[m]);
        }
        boxes.clear();
        owners.clear();
        for (std::size_t m = 0; m < n; ++m)
            add_pieces(arcs[m], arc_boxes[m], static_cast<std::uint32_t>(m), pad(m), cells[0], region,
                       MAX_SPLIT_DEPTH, boxes, owners);
        const std::size_t before = candidates.size();
        candidate_pairs(boxes, owners, cells, region, candidates, scratch);
        for (std::size_t c = before; c < candidates.size(); ++c) candidates[c].second = 1u << part;
    }
    std::ranges::sort(candidates);

    const ModifiedJulianDate start = origin.add_span(time::TimeSpan::from_seconds(static_cast<double>(k) * h));
    std::vector<IndexedApproach> found;
    for (std::size_t c0 = 0, c1 = 0; c0 < candidates.size(); c0 = c1) {
        std::uint32_t parts = 0;
        for (c1 = c0; c1 < candidates.size() && candidates[c1].first == candidates[c0].first; ++c1)
            parts |= candidates[c1].second;
        const auto ia = static_cast<std::uint32_t>(candidates[c0].first >> 32);
        const auto ib = static_cast<std::uint32_t>(candidates[c0].first);
        const auto& ma = members[ia];
        const auto& mb = members[ib];
        if (cross && ma.side == mb.side) continue;
        if ((cross || (ma.twinned && mb.twinned)) && one_object(ma.key, *ma.satellite, mb.key, *mb.satellite))
            continue;
        // Only sub-arcs where the two boxes met can hold an approach within the pair's reach.
        const double reach = threshold + ma.margin_km + mb.margin_km;
        if (!interval_may_reach(knots[ia], knots[ib], length, reach, parts)) continue;
        const bool a_first = cross ? ma.side == 0 : ma.index < mb.index;
        const GriddedMember& first = a_first ? ma : mb;
        const GriddedMember& second = a_first ? mb : ma;
        const IntervalKnots& kf = knots[a_first ? ia : ib];
        const IntervalKnots& ks = knots[a_first ? ib : ia];
        const std::array<std::array<double, 3>, 2> pf{kf.r0, kf.r1}, vf{kf.v0, kf.v1}, ps{ks.r0, ks.r1}, vs{ks.v0, ks.v1};
        if (auto approach = pair_close_approach_on_knots({pf, vf, first.key}, {ps, vs, second.key}, start, length,
                                                         reach, std::nullopt, window))
            found.push_back({first.index, second.index, std::move(*approach), ma.margin_km + mb.margin_km});
    }
    return found;
}

}  // namespace

std::vector<IndexedApproach> screen_common_grid(std::span<const GriddedMember> members, bool cross,
                                                double threshold, const SearchWindow& window) {
    if (members.size() < 2 || !(threshold >= 0.0) || !std::isfinite(threshold)) return {};
    const KnotWindow& reference = *members.front().window;
    const std::size_t knots = reference.knots.size();
    const double h = reference.step_seconds;
    const double final_step = reference.last_step_seconds.value_or(h);
    if (knots < 2 || !(h > 0.0)) return {};
    const ModifiedJulianDate origin = reference.knots.front().epoch;

    // Finest cells as large as most sub-arc boxes, so that those touch at most two per axis.
    std::vector<double> extents;
    for (const auto& m : members) {
        const double e =
            extent(padded_hull(sub_arc_controls(IntervalKnots(m, 0), h, 0), 0.5 * threshold + m.margin_km));
        if (std::isfinite(e)) extents.push_back(e);
    }
    std::array<double, LEVELS> cells{};
    cells[0] = std::max(threshold, 1.0);
    if (!extents.empty()) {
        const auto at = extents.begin() + static_cast<std::ptrdiff_t>(FINEST_CELL_QUANTILE * (extents.size() - 1));
        std::ranges::nth_element(extents, at);
        cells[0] = std::max(cells[0], *at);
    }
    for (int level = 1; level < LEVELS; ++level) cells[level] = cells[level - 1] * LEVEL_RATIO;

    // Each pair's minima that may hold its closest approach, pruned as the intervals come.
    std::unordered_map<std::uint64_t, std::vector<IndexedApproach>> kept;
    const auto pair_key = [](std::uint32_t i, std::uint32_t j) { return std::uint64_t{i} << 32 | j; };
    for (std::size_t k0 = 0; k0 + 1 < knots; k0 += INTERVALS_PER_BATCH) {
        const std::size_t count = std::min(INTERVALS_PER_BATCH, knots - 1 - k0);
        auto batch = parallel::parallel_map<std::vector<IndexedApproach>>(count, [&](std::size_t t) {
            const std::size_t k = k0 + t;
            return screen_interval(members, cross, threshold, k, h, k + 2 == knots ? final_step : h, cells, origin,
                                   window);
        });
        // Intervals in time order: on equal ranges the earlier minimum stays first.
        for (auto& interval : batch)
            for (auto& found : interval) keep_near_least(kept[pair_key(found.i, found.j)], std::move(found));
    }
    std::vector<IndexedApproach> out;
    for (auto& [key, minima] : kept) std::ranges::move(minima, std::back_inserter(out));
    return out;
}

double member_margin_km(const KnotWindow* window) {
    constexpr double LEAST = 0.5 * MODEL_MARGIN_KM;
    if (window == nullptr || window->knots.size() < 3) return LEAST;
    const auto& knots = window->knots;
    const std::size_t uniform = knots.size() - (window->last_step_seconds ? 1 : 0);
    const double h = window->step_seconds;
    double worst = 0.0;
    for (std::size_t k = 0; k + 2 < uniform; ++k) {
        const CartesianState& a = knots[k];
        const CartesianState& b = knots[k + 2];
        // The cubic from knot k to knot k + 2 at its middle: (r_a + r_b) / 2 + (2h / 8)(v_a - v_b).
        const Eigen::Vector3d middle = 0.5 * (a.position.to_eigen() + b.position.to_eigen()) +
                                       0.25 * h * (a.velocity->to_eigen() - b.velocity->to_eigen());
        worst = std::max(worst, (middle - knots[k + 1].position.to_eigen()).norm());
    }
    // Twice the estimate: the fourth derivative varies along an interval.
    const double share = 2.0 * worst / 16.0;
    return std::isfinite(share) ? std::max(LEAST, share) : LEAST;
}

std::vector<double> member_margins_km(std::span<const std::optional<KnotWindow>> windows) {
    return parallel::parallel_map<double>(
        windows.size(), [&](std::size_t i) { return member_margin_km(windows[i] ? &*windows[i] : nullptr); });
}

void keep_near_least(std::vector<IndexedApproach>& minima, IndexedApproach found) {
    if (minima.empty()) {
        minima.push_back(std::move(found));
        return;
    }
    const double least = minima.front().approach.distance;
    const double distance = found.approach.distance;
    if (found.margin_km <= MODEL_MARGIN_KM) {
        if (distance < least) minima.front() = std::move(found);
        return;
    }
    // A minimum farther than twice the margin from the least cannot be closer on the motion.
    const double reach = 2.0 * found.margin_km;
    if (!(distance <= least + reach)) return;
    minima.push_back(std::move(found));
    if (!(distance < least)) return;
    std::swap(minima.front(), minima.back());
    std::erase_if(minima, [&](const IndexedApproach& x) { return x.approach.distance > distance + reach; });
}

std::vector<IndexedApproach> dedup_close_approaches(std::span<const IndexedApproach> approaches) {
    // Ordered by member indices, so the rows come out as the CPU screen orders them.
    std::map<std::pair<std::uint32_t, std::uint32_t>, const IndexedApproach*> closest;
    for (const auto& found : approaches) {
        auto [it, inserted] = closest.try_emplace({found.i, found.j}, &found);
        if (!inserted && it->second->approach.distance > found.approach.distance) it->second = &found;
    }
    std::vector<IndexedApproach> out;
    out.reserve(closest.size());
    for (const auto& [key, found] : closest) out.push_back(*found);
    return out;
}

namespace {

// The screens build their caches 300 s apart: a model minimum lies within one step of the true
// one, and within one step of a coarser cache.
constexpr double REFINEMENT_HALF_WIDTH_SECONDS = 300.0;

// keep_near_least over a list of minima of any pairs, in list order.
std::vector<IndexedApproach> near_least(std::vector<IndexedApproach> found) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<IndexedApproach>> by_pair;
    for (auto& x : found) keep_near_least(by_pair[{x.i, x.j}], std::move(x));
    std::vector<IndexedApproach> out;
    for (auto& [pair, minima] : by_pair) std::ranges::move(minima, std::back_inserter(out));
    return out;
}

}  // namespace

std::vector<IndexedApproach> closest_refined(std::vector<IndexedApproach> found, const ApproachPair& pair_of,
                                             const SearchWindow& window, double threshold, double step_seconds) {
    const double half_width =
        std::isfinite(step_seconds) ? std::max(REFINEMENT_HALF_WIDTH_SECONDS, step_seconds) : REFINEMENT_HALF_WIDTH_SECONDS;
    found = near_least(std::move(found));
    // Each pair's minima, least model range first (the earlier on equal ranges).
    std::ranges::stable_sort(found, [](const IndexedApproach& a, const IndexedApproach& b) {
        return std::tie(a.i, a.j, a.approach.distance, a.approach.epoch) <
               std::tie(b.i, b.j, b.approach.distance, b.approach.epoch);
    });
    std::vector<std::size_t> firsts;
    for (std::size_t k = 0; k < found.size(); ++k)
        if (k == 0 || found[k].i != found[k - 1].i || found[k].j != found[k - 1].j) firsts.push_back(k);
    firsts.push_back(found.size());
    const auto refined = parallel::parallel_map<std::vector<IndexedApproach>>(firsts.size() - 1, [&](std::size_t p) {
        std::vector<IndexedApproach> out;
        double closest = std::numeric_limits<double>::infinity();
        for (std::size_t k = firsts[p]; k < firsts[p + 1]; ++k) {
            IndexedApproach candidate = found[k];
            if (!(candidate.approach.distance - candidate.margin_km < closest)) break;
            const auto [a, b] = pair_of(candidate);
            if (const auto on_motion =
                    refine_close_approach(*a, *b, candidate.approach.epoch, window.start, window.end, half_width)) {
                candidate.approach.distance = on_motion->first;
                candidate.approach.epoch = on_motion->second;
            }
            closest = std::min(closest, candidate.approach.distance);
            out.push_back(std::move(candidate));
        }
        return out;
    });
    std::vector<IndexedApproach> all;
    for (const auto& pair : refined) all.insert(all.end(), pair.begin(), pair.end());
    auto out = dedup_close_approaches(all);
    std::erase_if(out, [&](const IndexedApproach& x) { return !(x.approach.distance <= threshold); });
    return out;
}

}  // namespace tarvelo::bodies
