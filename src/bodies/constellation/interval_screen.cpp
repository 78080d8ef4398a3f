#include "bodies/constellation/interval_screen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "parallel/pool.hpp"

namespace tarvelo::bodies {

namespace {

// Intervals screened between merges: bounds the approaches held before they are reduced to
// one per pair.
constexpr std::size_t INTERVALS_PER_BATCH = 64;

struct Box {
    std::array<double, 3> lo, hi;
};

// Each interval is screened as this many sub-arcs: smaller boxes meet fewer strangers.
constexpr int SUB_ARCS = 4;

// The cubic Hermite arc between knots k and k + 1, restricted to u in [u0, u1], is the Bezier
// curve with control points H(u0), H(u0) + du H'(u0) / 3, H(u1) - du H'(u1) / 3, H(u1) and lies
// in their convex hull, so in this box.
Box sub_arc_box(const KnotGrid& g, std::size_t k, double h, int part, double pad) {
    const double u0 = static_cast<double>(part) / SUB_ARCS, u1 = static_cast<double>(part + 1) / SUB_ARCS;
    const double du = u1 - u0;
    const auto basis = [](double u) {
        return std::array<double, 4>{2 * u * u * u - 3 * u * u + 1, u * u * u - 2 * u * u + u, -2 * u * u * u + 3 * u * u,
                                     u * u * u - u * u};
    };
    const auto slope = [](double u) {
        return std::array<double, 4>{6 * u * u - 6 * u, 3 * u * u - 4 * u + 1, -6 * u * u + 6 * u, 3 * u * u - 2 * u};
    };
    const auto b0 = basis(u0), b1 = basis(u1), d0 = slope(u0), d1 = slope(u1);
    Box box;
    for (int c = 0; c < 3; ++c) {
        const std::array<double, 4> p{g.positions[k][c], h * g.velocities[k][c], g.positions[k + 1][c],
                                      h * g.velocities[k + 1][c]};
        const auto dot = [&](const std::array<double, 4>& w) { return w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + w[3] * p[3]; };
        const double q0 = dot(b0), q3 = dot(b1);
        const double q1 = q0 + du * dot(d0) / 3.0, q2 = q3 - du * dot(d1) / 3.0;
        box.lo[c] = std::min({q0, q1, q2, q3}) - pad;
        box.hi[c] = std::max({q0, q1, q2, q3}) + pad;
    }
    return box;
}

bool overlap(const Box& a, const Box& b) {
    for (int c = 0; c < 3; ++c)
        if (!(a.lo[c] <= b.hi[c] && b.lo[c] <= a.hi[c])) return false;
    return true;
}

// Cells are packed 21 bits per axis; boxes beyond +-2^20 cells wrap onto other cells, which
// only adds candidates.
std::int64_t cell_index(double x, double size) { return static_cast<std::int64_t>(std::floor(x / size)); }
std::uint64_t cell_key(std::int64_t x, std::int64_t y, std::int64_t z) {
    constexpr std::uint64_t mask = (1u << 21) - 1;
    return (static_cast<std::uint64_t>(x) & mask) << 42 | (static_cast<std::uint64_t>(y) & mask) << 21 |
           (static_cast<std::uint64_t>(z) & mask);
}

// Boxes larger than this many cells per axis (or not finite) are screened against every member
// instead; a box with a NaN bound overlaps nothing, as the kernel never keeps a NaN distance.
constexpr std::int64_t MAX_CELLS_PER_AXIS = 16;

// Adds to `candidates` the pairs whose boxes come within the threshold (boxes padded by half
// of it), each once: in the cell that holds the lower corner of the two boxes' intersection.
void candidate_pairs(const std::vector<Box>& boxes, double cell, std::vector<std::pair<std::uint32_t, std::uint32_t>>& candidates) {
    const std::size_t n = boxes.size();
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
    std::vector<std::uint32_t> large;
    entries.reserve(2 * n);
    for (std::size_t m = 0; m < n; ++m) {
        std::array<std::int64_t, 3> c0{}, c1{};
        bool fits = true;
        for (int c = 0; c < 3 && fits; ++c) {
            // Decided in floating point: a huge or non-finite box never reaches an integer cast.
            const double lo = std::floor(boxes[m].lo[c] / cell), hi = std::floor(boxes[m].hi[c] / cell);
            fits = std::abs(lo) < 1e15 && std::abs(hi) < 1e15 && hi - lo < MAX_CELLS_PER_AXIS;
            if (fits) c0[c] = static_cast<std::int64_t>(lo), c1[c] = static_cast<std::int64_t>(hi);
        }
        if (!fits) {
            large.push_back(static_cast<std::uint32_t>(m));
            continue;
        }
        for (auto x = c0[0]; x <= c1[0]; ++x)
            for (auto y = c0[1]; y <= c1[1]; ++y)
                for (auto z = c0[2]; z <= c1[2]; ++z) entries.emplace_back(cell_key(x, y, z), static_cast<std::uint32_t>(m));
    }
    std::ranges::sort(entries);
    for (std::size_t g0 = 0; g0 < entries.size();) {
        std::size_t g1 = g0;
        while (g1 < entries.size() && entries[g1].first == entries[g0].first) ++g1;
        for (std::size_t p = g0; p < g1; ++p) {
            for (std::size_t q = p + 1; q < g1; ++q) {
                const auto a = entries[p].second, b = entries[q].second;
                const auto& ba = boxes[a];
                const auto& bb = boxes[b];
                if (a == b || !overlap(ba, bb)) continue;
                if (cell_key(cell_index(std::max(ba.lo[0], bb.lo[0]), cell), cell_index(std::max(ba.lo[1], bb.lo[1]), cell),
                             cell_index(std::max(ba.lo[2], bb.lo[2]), cell)) == entries[g0].first)
                    candidates.emplace_back(std::min(a, b), std::max(a, b));
            }
        }
        g0 = g1;
    }
    // Large boxes meet each other directly, and the others only when they reach the region the
    // others occupy (diverging element sets fly far outside it).
    Box region{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    std::vector<char> is_large(n, 0);
    for (auto m : large) is_large[m] = 1;
    for (std::size_t m = 0; m < n; ++m) {
        if (is_large[m]) continue;
        for (int c = 0; c < 3; ++c) {
            region.lo[c] = std::min(region.lo[c], boxes[m].lo[c]);
            region.hi[c] = std::max(region.hi[c], boxes[m].hi[c]);
        }
    }
    for (std::size_t x = 0; x < large.size(); ++x) {
        const auto a = large[x];
        for (std::size_t y = x + 1; y < large.size(); ++y)
            if (overlap(boxes[a], boxes[large[y]])) candidates.emplace_back(std::min(a, large[y]), std::max(a, large[y]));
        if (!overlap(boxes[a], region)) continue;
        for (std::uint32_t b = 0; b < n; ++b)
            if (!is_large[b] && overlap(boxes[a], boxes[b])) candidates.emplace_back(std::min(a, b), std::max(a, b));
    }
}

// The approaches of one interval.
std::vector<IndexedApproach> screen_interval(std::span<const GriddedMember> members, bool cross, double threshold,
                                             std::size_t k, double h, double cell, const ModifiedJulianDate& origin) {
    const std::size_t n = members.size();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates;
    std::vector<Box> boxes(n);
    // Half the threshold on each box, and a millimetre for the rounding of the control points.
    const double pad = 0.5 * threshold + 1e-6;
    for (int part = 0; part < SUB_ARCS; ++part) {
        for (std::size_t m = 0; m < n; ++m) boxes[m] = sub_arc_box(*members[m].grid, k, h, part, pad);
        candidate_pairs(boxes, cell, candidates);
    }
    std::ranges::sort(candidates);
    const auto last = std::unique(candidates.begin(), candidates.end());

    const ModifiedJulianDate start = origin.add_span(time::TimeSpan::from_seconds(static_cast<double>(k) * h));
    std::vector<IndexedApproach> found;
    for (auto it = candidates.begin(); it != last; ++it) {
        const auto& ma = members[it->first];
        const auto& mb = members[it->second];
        if (cross && (ma.side == mb.side || ma.key == mb.key)) continue;
        const GriddedMember& first = cross ? (ma.side == 0 ? ma : mb) : (ma.index < mb.index ? ma : mb);
        const GriddedMember& second = &first == &ma ? mb : ma;
        const auto sub = [&](const GriddedMember& g) {
            return KnotView{std::span(g.grid->positions).subspan(k, 2), std::span(g.grid->velocities).subspan(k, 2),
                            g.key};
        };
        if (auto approach = pair_close_approach_on_knots(sub(first), sub(second), start, h, threshold))
            found.push_back({first.index, second.index, std::move(*approach)});
    }
    return found;
}

}  // namespace

std::vector<IndexedApproach> screen_common_grid(std::span<const GriddedMember> members, bool cross,
                                                double threshold) {
    if (members.size() < 2 || !(threshold >= 0.0) || !std::isfinite(threshold)) return {};
    const KnotGrid& reference = *members.front().grid;
    const std::size_t knots = reference.positions.size();
    const double h = reference.step_seconds;
    if (knots < 2 || !(h > 0.0)) return {};

    // Cells of half a typical sub-arc box: most boxes touch a few cells, few share one.
    std::vector<double> extents;
    for (const auto& m : members) {
        const Box b = sub_arc_box(*m.grid, 0, h, 0, 0.5 * threshold);
        const double extent = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
        if (std::isfinite(extent)) extents.push_back(extent);
    }
    double cell = std::max(threshold, 1.0);
    if (!extents.empty()) {
        std::ranges::nth_element(extents, extents.begin() + extents.size() / 2);
        cell = std::max(cell, 0.5 * extents[extents.size() / 2]);
    }

    std::unordered_map<std::uint64_t, IndexedApproach> best;
    const auto pair_key = [](std::uint32_t i, std::uint32_t j) { return std::uint64_t{i} << 32 | j; };
    for (std::size_t k0 = 0; k0 + 1 < knots; k0 += INTERVALS_PER_BATCH) {
        const std::size_t count = std::min(INTERVALS_PER_BATCH, knots - 1 - k0);
        auto batch = parallel::parallel_map<std::vector<IndexedApproach>>(count, [&](std::size_t t) {
            return screen_interval(members, cross, threshold, k0 + t, h, cell, reference.origin);
        });
        // Intervals in time order: on equal distances the earlier approach stays.
        for (auto& interval : batch) {
            for (auto& found : interval) {
                auto [it, inserted] = best.try_emplace(pair_key(found.i, found.j), found);
                if (!inserted && found.approach.distance < it->second.approach.distance) it->second = std::move(found);
            }
        }
    }
    std::vector<IndexedApproach> out;
    out.reserve(best.size());
    for (auto& [key, found] : best) out.push_back(std::move(found));
    return out;
}

}  // namespace tarvelo::bodies
