#include "estimation/tracklets/tracklet_purity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <Eigen/Geometry>

namespace tarvelo::estimation {
namespace {

// Most neighbours on each side an interpolation takes. The quintic through three on each side
// follows the line of sight of an object 500 km overhead, 10 s between detections, to 20 arcsec,
// the cubic through two on each side to 130 arcsec, where one frame bends it by thousands.
constexpr std::size_t MAX_SIDE = 3;
// Nodes of an extrapolation: the cubic through the four nearest on one side.
constexpr std::size_t EXTRAPOLATION_NODES = 4;
// The curve's own error on the sky [rad] per power of the angle it bridges [rad]: for the cubic
// and quintic interpolations the angle between the nearest neighbours on either side, to the
// fourth and the sixth power; for the cubic extrapolation the angle from the nearest node to the
// prediction, to the fourth power. The interpolations' are several times what an object 500 km
// overhead, 10 s between detections, shows (0.07 and 0.13); the extrapolation's is that of an
// object bending through the zenith 0.1 rad a step (about 50), with room, so that lower objects
// nearer the zenith keep their detections.
constexpr double CUBIC_BENDING = 0.5;
constexpr double QUINTIC_BENDING = 1.0;
constexpr double EXTRAPOLATED_BENDING = 60.0;
// The widest step between successive nodes on the sky [rad] (twice it across the instant judged)
// at which a polynomial still follows a line of sight: an object 500 km overhead moves 0.15 rad in
// 10 s; seen once a minute it moves 0.7 rad, and no polynomial through such steps tells its
// detections from another's.
constexpr double MAX_STEP = 0.25;
// A core: detections in this many successive instants of the pool, the middle one judged between
// the others and each end beyond the other four.
constexpr std::size_t CORE = 5;
// Most detections of one instant a core is sought among: in a crowd the combinations multiply,
// and a core there is a guess.
constexpr std::size_t MAX_CORE_CHOICES = 4;
// Of two detections the curve admits at one instant, the nearer is taken only when the other lies
// this many times as far and by this much more (in units of the k-sigma allowance) beyond it.
constexpr double CLEARLY_FARTHER = 2.0;
constexpr double CLEAR_MARGIN = 0.4;
// The widest gap between a core's instants, in its narrowest gaps.
constexpr double WIDEST_GAP = 2.0;
// Instants in a row a growing track may pass over before it ends; it bridges no wider gap than
// one more than these at its own cadence.
constexpr int MAX_PASSED = 3;

double separation(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return std::atan2(a.cross(b).norm(), a.dot(b));
}

// misfit() where every detection carries its position in space: the polynomial through the nodes'
// positions at d's instant, missed along d's line of sight by what the range noise allows and across
// it by what the angle noise allows at that range. Two objects flying a few kilometres apart lie
// within the angle noise of each other on the sky, but hundreds of range sigma apart. The orbit's
// own curvature, measured by the angle it turns through about the Earth's centre between the
// nearest nodes (or from the nearest node to the prediction, beyond them), is allowed for as on
// the sky: an object 500 km up turns through 0.012 rad in 10 s, and the cubic beyond four such
// steps misses its position by 0.1 m.
std::optional<double> misfit_in_space(const MotionContext& ctx, const std::vector<std::size_t>& nodes,
                                      const std::vector<double>& weights, std::size_t d, double k, std::size_t near,
                                      std::optional<std::size_t> far_side) {
    const auto across_noise = [&](std::size_t i) {
        return std::sqrt(std::max(0.0, ctx.position_noise[i] * ctx.position_noise[i] - ctx.range_noise[i] * ctx.range_noise[i]));
    };
    const Eigen::Vector3d& sight = ctx.directions[d];
    Eigen::Vector3d predicted = Eigen::Vector3d::Zero();
    double along_variance = ctx.range_noise[d] * ctx.range_noise[d];
    double across_variance = across_noise(d) * across_noise(d);
    for (std::size_t a = 0; a < nodes.size(); ++a) {
        const std::size_t n = nodes[a];
        predicted += weights[a] * ctx.positions[n];
        // A node's range and cross-range noise, seen along and across d's line of sight.
        const double c2 = std::min(1.0, std::pow(ctx.directions[n].dot(sight), 2));
        const double range2 = ctx.range_noise[n] * ctx.range_noise[n];
        const double across2 = across_noise(n) * across_noise(n);
        along_variance += weights[a] * weights[a] * (range2 * c2 + across2 * (1.0 - c2));
        across_variance += weights[a] * weights[a] * (across2 + range2 * (1.0 - c2));
    }
    if (!predicted.allFinite()) return std::nullopt;
    const double bending = far_side ? (nodes.size() <= 2 * 2 ? CUBIC_BENDING : QUINTIC_BENDING) *
                                          ctx.positions[d].norm() *
                                          std::pow(separation(ctx.positions[near], ctx.positions[*far_side]),
                                                   nodes.size() <= 2 * 2 ? 4 : 6)
                                    : EXTRAPOLATED_BENDING * ctx.positions[d].norm() *
                                          std::pow(separation(ctx.positions[near], predicted), 4);
    const Eigen::Vector3d miss = ctx.positions[d] - predicted;
    const double along = miss.dot(sight);
    const double across = (miss - along * sight).norm();
    return std::max(std::abs(along) / (k * std::sqrt(along_variance) + bending),
                    across / (k * std::sqrt(across_variance) + bending));
}

// How far detection d lies off the polynomial through the nodes (time order, none at d's
// instant), as a fraction of what the noise and the curve's own bending allow: above 1, d is not
// the nodes' object.
std::optional<double> misfit(const MotionContext& ctx, const std::vector<std::size_t>& nodes, std::size_t d,
                             double k) {
    const double t = ctx.times[d];
    // The nearest node on each side of t (the same one when all lie on one side).
    const auto after = std::partition_point(nodes.begin(), nodes.end(), [&](std::size_t m) { return ctx.times[m] < t; });
    const bool interpolated = after != nodes.begin() && after != nodes.end();
    std::vector<double> weights(nodes.size());
    for (std::size_t a = 0; a < nodes.size(); ++a) {
        double w = 1.0;  // Lagrange basis polynomial of node a at t
        for (std::size_t b = 0; b < nodes.size(); ++b) {
            if (b != a) w *= (t - ctx.times[nodes[b]]) / (ctx.times[nodes[a]] - ctx.times[nodes[b]]);
        }
        weights[a] = w;
    }
    const std::size_t near_before = after == nodes.begin() ? nodes.front() : *(after - 1);
    const std::size_t near_after = after == nodes.end() ? nodes.back() : *after;
    const std::size_t nearest = after == nodes.end() ? nodes.back() : near_after;
    for (std::size_t a = 1; ctx.positions.empty() && a < nodes.size(); ++a) {
        const bool bracket = ctx.times[nodes[a - 1]] < t && t < ctx.times[nodes[a]];
        if (!(separation(ctx.directions[nodes[a - 1]], ctx.directions[nodes[a]]) <= (bracket ? 2.0 : 1.0) * MAX_STEP))
            return std::nullopt;
    }
    if (!ctx.positions.empty()) return misfit_in_space(ctx, nodes, weights, d, k, interpolated ? near_before : nearest,
                                                       interpolated ? std::optional(near_after) : std::nullopt);
    Eigen::Vector3d predicted = Eigen::Vector3d::Zero();
    double variance = ctx.noise[d] * ctx.noise[d];
    for (std::size_t a = 0; a < nodes.size(); ++a) {
        predicted += weights[a] * ctx.directions[nodes[a]];
        variance += weights[a] * weights[a] * ctx.noise[nodes[a]] * ctx.noise[nodes[a]];
    }
    if (!(predicted.norm() > 0.0)) return std::nullopt;
    predicted.normalize();
    double bending = 0.0;
    if (!interpolated) {
        bending = EXTRAPOLATED_BENDING * std::pow(separation(ctx.directions[nearest], predicted), 4);
    } else {
        const double span = separation(ctx.directions[near_before], ctx.directions[near_after]);
        bending = nodes.size() <= 2 * 2 ? CUBIC_BENDING * std::pow(span, 4) : QUINTIC_BENDING * std::pow(span, 6);
    }
    return separation(predicted, ctx.directions[d]) / (k * std::sqrt(variance) + bending);
}

// Member j judged by the segment's others: between up to three on each side when two or more lie
// on each, else beyond the four nearest on its one side; nothing with fewer.
std::optional<double> member_misfit(const MotionContext& ctx, const std::vector<std::size_t>& members, std::size_t j,
                                    double k) {
    const std::size_t before = j;
    const std::size_t after = members.size() - j - 1;
    std::vector<std::size_t> nodes;
    if (before >= 2 && after >= 2) {
        const std::size_t n = std::min({before, after, MAX_SIDE});
        nodes.assign(members.begin() + static_cast<std::ptrdiff_t>(j - n), members.begin() + static_cast<std::ptrdiff_t>(j));
        nodes.insert(nodes.end(), members.begin() + static_cast<std::ptrdiff_t>(j + 1),
                     members.begin() + static_cast<std::ptrdiff_t>(j + 1 + n));
    } else if (after >= EXTRAPOLATION_NODES) {
        nodes.assign(members.begin() + static_cast<std::ptrdiff_t>(j + 1),
                     members.begin() + static_cast<std::ptrdiff_t>(j + 1 + EXTRAPOLATION_NODES));
    } else if (before >= EXTRAPOLATION_NODES) {
        nodes.assign(members.begin() + static_cast<std::ptrdiff_t>(j - EXTRAPOLATION_NODES),
                     members.begin() + static_cast<std::ptrdiff_t>(j));
    } else {
        return std::nullopt;
    }
    return misfit(ctx, nodes, members[j], k);
}

// Whether every member fits the curve through its neighbours of the same run: the segment cut
// where a gap exceeds WIDEST_GAP of its median ones. A curve through a gap bends by more than its
// nodes show (and the join of two runs is a question for the tracker, not for this check).
bool is_pure(const MotionContext& ctx, const std::vector<std::size_t>& members, double k) {
    std::vector<double> gaps;
    for (std::size_t j = 1; j < members.size(); ++j) gaps.push_back(ctx.times[members[j]] - ctx.times[members[j - 1]]);
    if (gaps.empty()) return true;
    std::sort(gaps.begin(), gaps.end());
    // In space the curvature allowance grows with the angle the orbit turns through across a gap.
    const double widest = ctx.positions.empty() ? WIDEST_GAP * gaps[gaps.size() / 2]
                                                : std::numeric_limits<double>::infinity();
    for (std::size_t begin = 0; begin < members.size();) {
        std::size_t end = begin + 1;
        while (end < members.size() && ctx.times[members[end]] - ctx.times[members[end - 1]] <= widest) ++end;
        const std::vector<std::size_t> run(members.begin() + static_cast<std::ptrdiff_t>(begin),
                                           members.begin() + static_cast<std::ptrdiff_t>(end));
        for (std::size_t j = 0; j < run.size(); ++j) {
            const auto m = member_misfit(ctx, run, j, k);
            if (m && !(*m <= 1.0)) return false;
        }
        begin = end;
    }
    return true;
}

// Grows tracks among the pool's detections (time order), most consistent core first.
class Regrowth {
public:
    Regrowth(const MotionContext& ctx, const std::vector<std::size_t>& pool, double k)
        : ctx_(ctx), k_(k), taken_(ctx.times.size(), false) {
        for (const std::size_t d : pool) {
            if (instants_.empty() || ctx.times[instants_.back().front()] != ctx.times[d]) instants_.emplace_back();
            instants_.back().push_back(d);
        }
    }

    std::vector<std::vector<std::size_t>> tracks() {
        std::vector<std::vector<std::size_t>> out;
        while (auto core = best_core()) {
            std::vector<std::size_t> track = core->members;
            grow(track, core->first + CORE, +1);
            std::reverse(track.begin(), track.end());
            grow(track, static_cast<std::ptrdiff_t>(core->first) - 1, -1);
            std::reverse(track.begin(), track.end());
            trim(track);
            for (const std::size_t d : track) taken_[d] = true;
            out.push_back(std::move(track));
        }
        for (auto& track : out) fill(track);
        return out;
    }

private:
    struct Core {
        double score;
        std::size_t first;  // instant
        std::vector<std::size_t> members;
    };

    std::vector<std::size_t> free_at(std::size_t instant) const {
        std::vector<std::size_t> out;
        for (const std::size_t d : instants_[instant])
            if (!taken_[d]) out.push_back(d);
        return out;
    }

    std::optional<Core> best_core() const {
        std::optional<Core> best;
        for (std::size_t first = 0; first + CORE <= instants_.size(); ++first) {
            std::vector<std::vector<std::size_t>> choices;
            for (std::size_t i = first; i < first + CORE; ++i) choices.push_back(free_at(i));
            if (std::any_of(choices.begin(), choices.end(),
                            [](const auto& c) { return c.empty() || c.size() > MAX_CORE_CHOICES; }))
                continue;
            // A core is seen at one cadence: across a wider gap it may join two objects that
            // passed one point of the sky one after the other.
            double widest = 0.0;
            double narrowest = std::numeric_limits<double>::infinity();
            for (std::size_t i = first + 1; i < first + CORE; ++i) {
                const double gap = ctx_.times[instants_[i].front()] - ctx_.times[instants_[i - 1].front()];
                widest = std::max(widest, gap);
                narrowest = std::min(narrowest, gap);
            }
            if (!(widest <= WIDEST_GAP * narrowest)) continue;
            std::vector<std::size_t> pick(CORE, 0);
            for (;;) {
                std::vector<std::size_t> members(CORE);
                for (std::size_t i = 0; i < CORE; ++i) members[i] = choices[i][pick[i]];
                const auto score = core_score(members);
                if (score && (!best || *score < best->score) && !ambiguous(members, first)) {
                    best = Core{*score, first, members};
                }
                std::size_t i = 0;
                while (i < CORE && ++pick[i] == choices[i].size()) pick[i++] = 0;
                if (i == CORE) break;
            }
        }
        return best;
    }

    // The summed misfits of a core's middle between the others and of each end beyond the other
    // four; nothing when one exceeds its allowance.
    std::optional<double> core_score(const std::vector<std::size_t>& m) const {
        const auto middle = misfit(ctx_, {m[0], m[1], m[3], m[4]}, m[2], k_);
        const auto head = misfit(ctx_, {m[1], m[2], m[3], m[4]}, m[0], k_);
        const auto tail = misfit(ctx_, {m[0], m[1], m[2], m[3]}, m[4], k_);
        if (!middle || !head || !tail || !(*middle <= 1.0 && *head <= 1.0 && *tail <= 1.0)) return std::nullopt;
        return *middle + *head + *tail;
    }

    // Whether another detection of one of the core's instants, free or taken by a track, would make
    // a core as well: near a crossing, or where two objects fly within the curve's allowance of each
    // other, a core is a guess at which detection is whose (and the detections the tracks passed
    // over there would otherwise make a core of both objects).
    bool ambiguous(std::vector<std::size_t> members, std::size_t first) const {
        for (std::size_t i = 0; i < CORE; ++i) {
            const std::size_t own = members[i];
            for (const std::size_t other : instants_[first + i]) {
                if (other == own) continue;
                members[i] = other;
                if (core_score(members)) return true;
            }
            members[i] = own;
        }
        return false;
    }

    // Takes out, worst first, members that the curve through their neighbours on both sides does
    // not admit: an extrapolation one step ahead may prefer another object's detection at a
    // crossing, which the neighbours beyond it then show up.
    void trim(std::vector<std::size_t>& track) const {
        for (;;) {
            std::optional<std::size_t> worst;
            double worst_misfit = 1.0;
            for (std::size_t j = 2; j + 2 < track.size(); ++j) {
                const auto m = member_misfit(ctx_, track, j, k_);
                if (m && *m > worst_misfit) {
                    worst_misfit = *m;
                    worst = j;
                }
            }
            if (!worst) return;
            track.erase(track.begin() + static_cast<std::ptrdiff_t>(*worst));
        }
    }

    // Gives the track, at each instant it passed over, the one free detection that the curve
    // through its neighbours on both sides admits clearly before every other detection there:
    // with the instants beyond a crossing known, the curve tells what one step ahead could not.
    void fill(std::vector<std::size_t>& track) {
        for (std::size_t instant = 0; instant < instants_.size(); ++instant) {
            const double t = ctx_.times[instants_[instant].front()];
            if (track.size() < 2 * 2 || t <= ctx_.times[track.front()] || t >= ctx_.times[track.back()]) continue;
            const auto at = std::partition_point(track.begin(), track.end(), [&](std::size_t m) { return ctx_.times[m] < t; });
            if (ctx_.times[*at] == t) continue;
            const auto before = static_cast<std::size_t>(at - track.begin());
            const std::size_t n = std::min({before, track.size() - before, MAX_SIDE});
            if (n < 2) continue;
            std::vector<std::size_t> nodes(at - static_cast<std::ptrdiff_t>(n), at);
            nodes.insert(nodes.end(), at, at + static_cast<std::ptrdiff_t>(n));
            if (const auto d = clear_choice(nodes, instant)) {
                track.insert(at, *d);
                taken_[*d] = true;
            }
        }
    }

    // The free detection of the instant that the curve through the nodes admits, when every other
    // detection there lies clearly farther off it.
    std::optional<std::size_t> clear_choice(const std::vector<std::size_t>& nodes, std::size_t instant) const {
        double best = std::numeric_limits<double>::infinity();
        double second = best;
        std::optional<std::size_t> choice;
        for (const std::size_t d : instants_[instant]) {
            const double m = misfit(ctx_, nodes, d, k_).value_or(std::numeric_limits<double>::infinity());
            if (m < best) {
                second = best;
                best = m;
                choice = d;
            } else if (m < second) {
                second = m;
            }
        }
        if (best <= 1.0 && second >= std::max(CLEARLY_FARTHER * best, best + CLEAR_MARGIN) && !taken_[*choice])
            return choice;
        return std::nullopt;
    }

    // Extends the track (its growing end last) instant by instant in the given direction.
    void grow(std::vector<std::size_t>& track, std::ptrdiff_t instant, int direction) const {
        int passed = 0;
        for (; instant >= 0 && instant < static_cast<std::ptrdiff_t>(instants_.size()) && passed < MAX_PASSED;
             instant += direction) {
            std::vector<std::size_t> nodes(track.end() - static_cast<std::ptrdiff_t>(EXTRAPOLATION_NODES), track.end());
            if (direction < 0) std::reverse(nodes.begin(), nodes.end());
            double cadence = std::numeric_limits<double>::infinity();
            for (std::size_t a = 1; a < nodes.size(); ++a)
                cadence = std::min(cadence, ctx_.times[nodes[a]] - ctx_.times[nodes[a - 1]]);
            const double gap = std::abs(ctx_.times[instants_[static_cast<std::size_t>(instant)].front()] -
                                        ctx_.times[track.back()]);
            if (!(gap <= (MAX_PASSED + 1) * cadence)) break;
            // The best detection, unless another lies about as near (within the noise of it), or
            // another track holds it.
            if (const auto d = clear_choice(nodes, static_cast<std::size_t>(instant))) {
                track.push_back(*d);
                passed = 0;
            } else {
                ++passed;
            }
        }
    }

    const MotionContext& ctx_;
    double k_;
    std::vector<std::vector<std::size_t>> instants_;
    std::vector<bool> taken_;
};

}  // namespace

std::vector<std::vector<std::size_t>> keep_segments_pure(const MotionContext& context,
                                                         std::vector<std::vector<std::size_t>> segments, double k) {
    std::vector<std::vector<std::size_t>> kept;
    std::vector<std::size_t> pool;
    for (auto& members : segments) {
        if (is_pure(context, members, k)) {
            kept.push_back(std::move(members));
        } else {
            pool.insert(pool.end(), members.begin(), members.end());
        }
    }
    if (pool.empty()) return kept;
    // Detection indices ascend with time in the context.
    std::sort(pool.begin(), pool.end());
    Regrowth regrowth(context, pool, k);
    for (auto& track : regrowth.tracks()) kept.push_back(std::move(track));
    return kept;
}

}  // namespace tarvelo::estimation
