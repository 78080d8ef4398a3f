#include "estimation/tracklets/tracklet_purity.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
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
// In space: most nodes of a fitted curve on each side of the detection judged, and on one side of
// it; and the widest angle about the Earth's centre [rad] from that detection to a node beyond the
// fewest a curve needs. A dozen nodes 10 s apart carry a fitted cubic one step ahead with 1.9 times
// one detection's noise, where four carry it with 8.3 times; 0.15 rad is 110 s of an orbit 500 km
// up, over which a fitted cubic misses the orbit by metres.
constexpr std::size_t SPACE_SIDE = 6;
constexpr std::size_t SPACE_EXTRAPOLATION_NODES = 12;
constexpr double MAX_REACH = 0.15;
// A cubic fitted to an orbit's positions misses it by at most 1/100 of the radius times the fourth
// power of the angle it turns through from the instant judged to the farthest node (1/250 to 1/950
// one step ahead of 4 to 16 nodes, 1/100 to 1/200 between 2 to 8 on each side); allowed with room.
constexpr double SPACE_BENDING = 1.0 / 30.0;
// The widest step between successive nodes on the sky [rad] (twice it across the instant judged)
// at which a polynomial still follows a line of sight: an object 500 km overhead moves 0.15 rad in
// 10 s; seen once a minute it moves 0.7 rad, and no polynomial through such steps tells its
// detections from another's.
constexpr double MAX_STEP = 0.25;
// A core: detections in this many successive instants of the pool, the middle one judged between
// the others and each end beyond the other four.
constexpr std::size_t CORE = 5;
// In space, a core of up to this many instants, each member judged by the curve fitted through
// the others: its ends beyond eight nodes, where a core of five carries four nodes one step on.
constexpr std::size_t SPACE_CORE = 9;
// Most detections of one instant a core is sought among: in a crowd the combinations multiply,
// and a core there is a guess.
constexpr std::size_t MAX_CORE_CHOICES = 4;
// In space, the most combinations of a longer core's detections judged whole (those whose first
// five make a core and whose later members each lie within the allowance of the curve through
// those before): past these the instants hold a crowd within the curves' allowance of each other,
// and a core there is a guess.
constexpr std::size_t MAX_SPACE_COMBINATIONS = 512;
// Of two detections the curve admits at one instant, the nearer is taken only when the other lies
// this many times as far and by this much more (in units of the k-sigma allowance) beyond it.
constexpr double CLEARLY_FARTHER = 2.0;
constexpr double CLEAR_MARGIN = 0.4;
// Most rounds over every pair of grown tracks in which members move between them.
constexpr std::size_t MAX_ASSIGNMENT_ROUNDS = 8;
// The widest gap between a core's instants, in its narrowest gaps.
constexpr double WIDEST_GAP = 2.0;
// Instants in a row a growing track may pass over before it ends; it bridges no wider gap than
// one more than these at its own cadence.
constexpr int MAX_PASSED = 3;

double separation(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return std::atan2(a.cross(b).norm(), a.dot(b));
}

// misfit() where every detection carries its position in space: the cubic (or lower, for fewer
// nodes) fitted by least squares to the nodes' positions, each weighted by its own noise (range
// noise along its line of sight, angle noise across it), missed at d's instant along d's line of
// sight by what the range noise allows and across it by what the angle noise allows at that range.
// Two objects flying a few kilometres apart lie within the angle noise of each other on the sky,
// but hundreds of range sigma apart; where their ranges cross, they are still ten or more angle
// sigma apart across the line of sight. A curve through just four nodes, carried one step beyond
// them, multiplies their noise eightfold and cannot tell the two there; fitted through a dozen, it
// predicts to about the noise of one detection. The curve's own error, which grows with the fourth
// power of the angle the orbit turns through about the Earth's centre from d to its farthest node
// (SPACE_BENDING), is allowed for on top of the noise.
std::optional<double> misfit_in_space(const MotionContext& ctx, const std::vector<std::size_t>& nodes, std::size_t d,
                                      double k) {
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;
    const auto covariance = [&](std::size_t i) {
        const Eigen::Vector3d& u = ctx.directions[i];
        const double range2 = ctx.range_noise[i] * ctx.range_noise[i];
        const double across2 = std::max(0.0, ctx.position_noise[i] * ctx.position_noise[i] - range2);
        const Eigen::Matrix3d along = u * u.transpose();
        return Eigen::Matrix3d(range2 * along + across2 * (Eigen::Matrix3d::Identity() - along));
    };
    const std::size_t terms = std::min<std::size_t>(nodes.size(), 4);
    double reach = 0.0;
    double scale = 0.0;
    for (const std::size_t n : nodes) {
        reach = std::max(reach, separation(ctx.positions[n], ctx.positions[d]));
        scale = std::max(scale, std::abs(ctx.times[n] - ctx.times[d]));
    }
    if (!(scale > 0.0)) return std::nullopt;
    // Normal equations of the coefficients (three per power of the time from d's instant, scaled
    // to the farthest node): the constant term is then the prediction at d's instant.
    const auto unknowns = static_cast<Eigen::Index>(3 * terms);
    Matrix normal = Matrix::Zero(unknowns, unknowns);
    Eigen::VectorXd right = Eigen::VectorXd::Zero(unknowns);
    for (const std::size_t n : nodes) {
        const Eigen::Matrix3d weight = covariance(n).inverse();
        if (!weight.allFinite()) return std::nullopt;
        const double x = (ctx.times[n] - ctx.times[d]) / scale;
        Eigen::VectorXd powers(static_cast<Eigen::Index>(terms));
        for (Eigen::Index p = 0; p < powers.size(); ++p) powers[p] = std::pow(x, static_cast<double>(p));
        for (Eigen::Index a = 0; a < powers.size(); ++a) {
            right.segment<3>(3 * a) += powers[a] * weight * ctx.positions[n];
            for (Eigen::Index b = 0; b < powers.size(); ++b)
                normal.block<3, 3>(3 * a, 3 * b) += powers[a] * powers[b] * weight;
        }
    }
    const Eigen::LDLT<Matrix> solver(normal);
    if (solver.info() != Eigen::Success || !(solver.isPositive())) return std::nullopt;
    const Matrix inverse = solver.solve(Matrix::Identity(unknowns, unknowns));
    const Eigen::Vector3d predicted = solver.solve(right).head<3>();
    if (!predicted.allFinite() || !inverse.allFinite()) return std::nullopt;
    const Eigen::Matrix3d total = covariance(d) + inverse.topLeftCorner<3, 3>();
    const Eigen::Vector3d& sight = ctx.directions[d];
    const double bending = SPACE_BENDING * ctx.positions[d].norm() * std::pow(reach, 4);
    const Eigen::Vector3d miss = ctx.positions[d] - predicted;
    const double along = miss.dot(sight);
    const Eigen::Vector3d across = miss - along * sight;
    // The noise across the line of sight in the direction of the miss: the miss's length over its
    // Mahalanobis length in the plane across the line of sight.
    const Eigen::Matrix3d plane = Eigen::Matrix3d::Identity() - sight * sight.transpose();
    const Eigen::Matrix3d across_covariance = plane * total * plane + sight * sight.transpose();
    const double across_sigma_squared = across.squaredNorm() > 0.0
                                            ? across.squaredNorm() / across.dot(across_covariance.ldlt().solve(across))
                                            : 0.0;
    const double along_misfit = std::abs(along) / (k * std::sqrt(sight.dot(total * sight)) + bending);
    const double across_misfit =
        across.squaredNorm() > 0.0 ? across.norm() / (k * std::sqrt(across_sigma_squared) + bending) : 0.0;
    if (!std::isfinite(along_misfit) || !std::isfinite(across_misfit)) return std::nullopt;
    return std::max(along_misfit, across_misfit);
}

// How far detection d lies off the polynomial through the nodes (time order, none at d's
// instant), as a fraction of what the noise and the curve's own bending allow: above 1, d is not
// the nodes' object.
std::optional<double> misfit(const MotionContext& ctx, const std::vector<std::size_t>& nodes, std::size_t d,
                             double k) {
    if (!ctx.positions.empty()) return misfit_in_space(ctx, nodes, d, k);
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
    for (std::size_t a = 1; a < nodes.size(); ++a) {
        const bool bracket = ctx.times[nodes[a - 1]] < t && t < ctx.times[nodes[a]];
        if (!(separation(ctx.directions[nodes[a - 1]], ctx.directions[nodes[a]]) <= (bracket ? 2.0 : 1.0) * MAX_STEP))
            return std::nullopt;
    }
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

// Up to `most` members from position `from` on in steps of `step` (+1 or -1), nearest first, and
// beyond the first `least` only those within MAX_REACH of the first one's position.
std::vector<std::size_t> side(const MotionContext& ctx, const std::vector<std::size_t>& members, std::ptrdiff_t from,
                              std::ptrdiff_t step, std::size_t least, std::size_t most) {
    std::vector<std::size_t> out;
    for (std::ptrdiff_t i = from; i >= 0 && i < static_cast<std::ptrdiff_t>(members.size()) && out.size() < most;
         i += step) {
        const std::size_t m = members[static_cast<std::size_t>(i)];
        if (out.size() >= least && !(separation(ctx.positions[m], ctx.positions[out.front()]) <= MAX_REACH)) break;
        out.push_back(m);
    }
    return out;
}

// The nodes (time order) in space that judge a detection at time t by a segment's members (time
// order, none at t): the nearest on each side, up to SPACE_SIDE, when two or more lie on each;
// else the nearest up to SPACE_EXTRAPOLATION_NODES on its one side when four or more lie there;
// nothing with fewer.
std::optional<std::vector<std::size_t>> nodes_in_space(const MotionContext& ctx,
                                                       const std::vector<std::size_t>& members, double t) {
    const auto after =
        std::partition_point(members.begin(), members.end(), [&](std::size_t m) { return ctx.times[m] < t; });
    const auto at = after - members.begin();
    const auto before = static_cast<std::size_t>(at);
    const std::size_t later = members.size() - before;
    std::vector<std::size_t> nodes;
    if (before >= 2 && later >= 2) {
        nodes = side(ctx, members, at - 1, -1, 2, SPACE_SIDE);
        std::reverse(nodes.begin(), nodes.end());
        const auto rest = side(ctx, members, at, +1, 2, SPACE_SIDE);
        nodes.insert(nodes.end(), rest.begin(), rest.end());
    } else if (later >= EXTRAPOLATION_NODES) {
        nodes = side(ctx, members, at, +1, EXTRAPOLATION_NODES, SPACE_EXTRAPOLATION_NODES);
    } else if (before >= EXTRAPOLATION_NODES) {
        nodes = side(ctx, members, at - 1, -1, EXTRAPOLATION_NODES, SPACE_EXTRAPOLATION_NODES);
        std::reverse(nodes.begin(), nodes.end());
    } else {
        return std::nullopt;
    }
    return nodes;
}

// Member j judged by the segment's others: on the sky, between up to three on each side when two
// or more lie on each, else beyond the four nearest on its one side, nothing with fewer; in space,
// by the nodes nodes_in_space() gives.
std::optional<double> member_misfit(const MotionContext& ctx, const std::vector<std::size_t>& members, std::size_t j,
                                    double k) {
    const std::size_t before = j;
    const std::size_t after = members.size() - j - 1;
    std::vector<std::size_t> nodes;
    if (!ctx.positions.empty()) {
        std::vector<std::size_t> others(members);
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(j));
        const auto space = nodes_in_space(ctx, others, ctx.times[members[j]]);
        if (!space) return std::nullopt;
        return misfit(ctx, *space, members[j], k);
    }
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
    // The rivals (time order) join the instants of the pool they share, taken from the start.
    Regrowth(const MotionContext& ctx, const std::vector<std::size_t>& pool, double k,
             const std::vector<std::size_t>& rivals)
        : ctx_(ctx), k_(k), taken_(ctx.times.size(), false) {
        for (const std::size_t d : pool) {
            if (instants_.empty() || ctx.times[instants_.back().front()] != ctx.times[d]) instants_.emplace_back();
            instants_.back().push_back(d);
        }
        contested_.assign(instants_.size(), false);
        auto instant = instants_.begin();
        for (const std::size_t d : rivals) {
            const double t = ctx.times[d];
            instant = std::partition_point(instant, instants_.end(),
                                           [&](const auto& at) { return ctx.times[at.front()] < t; });
            if (instant == instants_.end() || ctx.times[instant->front()] != t) continue;
            instant->push_back(d);
            taken_[d] = true;
            contested_[static_cast<std::size_t>(instant - instants_.begin())] = true;
        }
    }

    std::vector<std::vector<std::size_t>> tracks() {
        while (auto core = best_core()) {
            std::vector<std::size_t> track = core->members;
            bool grew = grow(track, static_cast<std::ptrdiff_t>(core->instants.back()) + 1, +1);
            std::reverse(track.begin(), track.end());
            grew = grow(track, static_cast<std::ptrdiff_t>(core->instants.front()) - 1, -1) || grew;
            std::reverse(track.begin(), track.end());
            // In space a track grown at one end carries a curve fitted through more nodes to its
            // other end than the core did, and may now tell the two objects apart there.
            while (grew && !ctx_.positions.empty()) {
                grew = grow(track, instant_beyond(ctx_.times[track.back()], +1), +1);
                std::reverse(track.begin(), track.end());
                grew = grow(track, instant_beyond(ctx_.times[track.back()], -1), -1) || grew;
                std::reverse(track.begin(), track.end());
            }
            trim(track);
            for (const std::size_t d : track) taken_[d] = true;
            grown_.push_back(std::move(track));
        }
        if (!ctx_.positions.empty()) {
            reassign();
            join();
        }
        for (auto& track : grown_) fill(track);
        return std::move(grown_);
    }

private:
    struct Core {
        double score;
        std::vector<std::size_t> instants;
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
        // In space a core spans SPACE_CORE instants, or all of a pool of fewer (CORE at least).
        const std::size_t size =
            ctx_.positions.empty() ? CORE : std::clamp(instants_.size(), CORE, SPACE_CORE);
        for (std::size_t first = 0; first < instants_.size(); ++first) {
            // On the sky, successive instants of the pool; in space, successive instants that
            // still hold a free detection: where one object's track has taken the only detection
            // of an instant (the other object's was never in a segment), the curve in space
            // bridges the hole, while its own gap test below still refuses a wider one.
            std::vector<std::size_t> instants;
            std::vector<std::vector<std::size_t>> choices;
            for (std::size_t i = first; i < instants_.size() && instants.size() < size; ++i) {
                auto free = free_at(i);
                if (free.empty() && !ctx_.positions.empty() && !instants.empty()) continue;
                instants.push_back(i);
                choices.push_back(std::move(free));
            }
            if (instants.size() < size) break;
            if (std::any_of(choices.begin(), choices.end(),
                            [](const auto& c) { return c.empty() || c.size() > MAX_CORE_CHOICES; }) ||
                std::any_of(instants.begin(), instants.end(), [&](std::size_t i) { return contested_[i]; }))
                continue;
            // A core is seen at one cadence: across a wider gap it may join two objects that
            // passed one point of the sky one after the other.
            double widest = 0.0;
            double narrowest = std::numeric_limits<double>::infinity();
            for (std::size_t i = 1; i < instants.size(); ++i) {
                const double gap =
                    ctx_.times[instants_[instants[i]].front()] - ctx_.times[instants_[instants[i - 1]].front()];
                widest = std::max(widest, gap);
                narrowest = std::min(narrowest, gap);
            }
            if (!(widest <= WIDEST_GAP * narrowest)) continue;
            // The first CORE members are chosen first; a core of five is carried on one instant at
            // a time, each member admitted beyond the curve fitted through those before it.
            std::vector<std::size_t> pick(CORE, 0);
            std::vector<std::size_t> members(instants.size());
            std::optional<Core> found;
            std::size_t judged = 0;
            const auto consider = [&] {
                const auto score = core_score(members);
                if (score && (!found || *score < found->score) && !ambiguous(members, instants))
                    found = Core{*score, instants, members};
            };
            const std::function<void(std::size_t)> extend = [&](std::size_t i) {
                if (i == members.size()) {
                    if (++judged <= MAX_SPACE_COMBINATIONS) consider();
                    return;
                }
                for (const std::size_t d : choices[i]) {
                    if (judged > MAX_SPACE_COMBINATIONS) return;
                    members[i] = d;
                    const std::vector<std::size_t> before(members.begin(),
                                                          members.begin() + static_cast<std::ptrdiff_t>(i + 1));
                    const auto m = member_misfit(ctx_, before, i, k_);
                    if (m && *m <= 1.0) extend(i + 1);
                }
            };
            for (;;) {
                for (std::size_t i = 0; i < CORE; ++i) members[i] = choices[i][pick[i]];
                if (five_score(members)) {
                    if (members.size() == CORE) {
                        consider();
                    } else {
                        extend(CORE);
                    }
                }
                std::size_t i = 0;
                while (i < CORE && ++pick[i] == choices[i].size()) pick[i++] = 0;
                if (i == CORE || judged > MAX_SPACE_COMBINATIONS) break;
            }
            if (judged > MAX_SPACE_COMBINATIONS) continue;
            if (found && (!best || found->score < best->score))
                best = std::move(found);
        }
        return best;
    }

    // The summed misfits of the first five members' middle between the others and of each end
    // beyond the other four; nothing when one exceeds its allowance.
    std::optional<double> five_score(const std::vector<std::size_t>& m) const {
        const auto middle = misfit(ctx_, {m[0], m[1], m[3], m[4]}, m[2], k_);
        const auto head = misfit(ctx_, {m[1], m[2], m[3], m[4]}, m[0], k_);
        const auto tail = misfit(ctx_, {m[0], m[1], m[2], m[3]}, m[4], k_);
        if (!middle || !head || !tail || !(*middle <= 1.0 && *head <= 1.0 && *tail <= 1.0)) return std::nullopt;
        return *middle + *head + *tail;
    }

    // A core's score: five_score() for a core of five; for a longer one (in space), with its first
    // five making a core, the summed misfits of every member off the curve fitted through the
    // others. A curve through four nodes, carried one step on, multiplies their noise eightfold
    // and admits a detection of another object flying a kilometre away (40 range sigma); fitted
    // through eight, it tells the two apart.
    std::optional<double> core_score(const std::vector<std::size_t>& m) const {
        const auto five = five_score(m);
        if (!five || m.size() == CORE) return five;
        double sum = 0.0;
        for (std::size_t j = 0; j < m.size(); ++j) {
            const auto misfit = member_misfit(ctx_, m, j, k_);
            if (!misfit || !(*misfit <= 1.0)) return std::nullopt;
            sum += *misfit;
        }
        return sum;
    }

    // Whether another detection of one of the core's instants, free or taken by a track, would make
    // a core as well: near a crossing, or where two objects fly within the curve's allowance of each
    // other, a core is a guess at which detection is whose (and the detections the tracks passed
    // over there would otherwise make a core of both objects).
    bool ambiguous(std::vector<std::size_t> members, const std::vector<std::size_t>& instants) const {
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::size_t own = members[i];
            for (const std::size_t other : instants_[instants[i]]) {
                if (other == own) continue;
                members[i] = other;
                if (!held_by_its_track(other, own) && core_score(members) && !clearly_own(members, i, own)) return true;
            }
            members[i] = own;
        }
        return false;
    }

    // Whether, in space, member i ends the core and the curve fitted through its other members
    // admits `own` there and lies clearly farther from the rival detection `members` holds there
    // instead. Two objects flying along one orbit half a kilometre apart lie 20 range sigma apart
    // at a pass's ends, but within the allowance of a cubic carried one step beyond eight nodes: a
    // core ending there would make a core with either object's detection at its end, though its
    // curve prefers its own clearly. Inside the core, where the curve interpolates, a rival that
    // still makes a core lies too near to tell (two objects about their crossing).
    bool clearly_own(std::vector<std::size_t> members, std::size_t i, std::size_t own) const {
        if (ctx_.positions.empty() || (i != 0 && i + 1 != members.size())) return false;
        const auto rival = member_misfit(ctx_, members, i, k_);
        members[i] = own;
        const auto mine = member_misfit(ctx_, members, i, k_);
        return mine && rival && *mine <= 1.0 && *rival >= std::max(CLEARLY_FARTHER * *mine, *mine + CLEAR_MARGIN);
    }

    // Whether, in space, detection `held` belongs to the track that took it rather than `rival` of
    // the same instant: the curve fitted through the track's neighbours of that instant admits it
    // and lies clearly farther from the rival. Two objects whose ranges cross lie within a
    // five-detection curve's allowance of each other, but ten or more sigma apart off a curve
    // fitted through a dozen; the track grown first decides the pairing at each instant it holds.
    bool held_by_its_track(std::size_t held, std::size_t rival) const {
        if (ctx_.positions.empty() || !taken_[held]) return false;
        for (const auto& track : grown_) {
            const auto at = std::find(track.begin(), track.end(), held);
            if (at == track.end()) continue;
            std::vector<std::size_t> others(track.begin(), at);
            others.insert(others.end(), at + 1, track.end());
            const auto nodes = nodes_in_space(ctx_, others, ctx_.times[held]);
            if (!nodes) return false;
            const double own = misfit(ctx_, *nodes, held, k_).value_or(std::numeric_limits<double>::infinity());
            const double other = misfit(ctx_, *nodes, rival, k_).value_or(std::numeric_limits<double>::infinity());
            return own <= 1.0 && other >= std::max(CLEARLY_FARTHER * own, own + CLEAR_MARGIN);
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
            std::vector<std::size_t> nodes;
            if (ctx_.positions.empty()) {
                nodes.assign(at - static_cast<std::ptrdiff_t>(n), at);
                nodes.insert(nodes.end(), at, at + static_cast<std::ptrdiff_t>(n));
            } else if (auto space = nodes_in_space(ctx_, track, t)) {
                nodes = std::move(*space);
            } else {
                continue;
            }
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
    bool grow(std::vector<std::size_t>& track, std::ptrdiff_t instant, int direction) const {
        const std::size_t before = track.size();
        int passed = 0;
        for (; instant >= 0 && instant < static_cast<std::ptrdiff_t>(instants_.size()) && passed < MAX_PASSED;
             instant += direction) {
            std::vector<std::size_t> nodes(track.end() - static_cast<std::ptrdiff_t>(EXTRAPOLATION_NODES), track.end());
            if (direction < 0) std::reverse(nodes.begin(), nodes.end());
            if (!ctx_.positions.empty()) {
                // Nearest first, then in time order.
                nodes = side(ctx_, track, static_cast<std::ptrdiff_t>(track.size()) - 1, -1, EXTRAPOLATION_NODES,
                             SPACE_EXTRAPOLATION_NODES);
                if (direction > 0) std::reverse(nodes.begin(), nodes.end());
            }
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
        return track.size() > before;
    }

    // In space, joins a grown track that ends to one that begins after it, across the instants where
    // two objects' tracks both passed over (their crossing), when the curve through both fits the
    // members on either side of the join clearly better than the curve through either with any
    // other: where two tracks end and two begin, the two pairings are weighed against each other.
    void join() {
        // Whether a track bridges the gap from a to b: no wider than it could have passed over.
        const auto bridges = [&](const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
            double cadence = std::numeric_limits<double>::infinity();
            for (std::size_t j = 1; j < std::min<std::size_t>(a.size(), EXTRAPOLATION_NODES); ++j)
                cadence = std::min(cadence, ctx_.times[a[a.size() - j]] - ctx_.times[a[a.size() - j - 1]]);
            for (std::size_t j = 1; j < std::min<std::size_t>(b.size(), EXTRAPOLATION_NODES); ++j)
                cadence = std::min(cadence, ctx_.times[b[j]] - ctx_.times[b[j - 1]]);
            return ctx_.times[b.front()] - ctx_.times[a.back()] <= (MAX_PASSED + 1) * cadence;
        };
        const auto misfit_of_join = [&](const std::vector<std::size_t>& a,
                                        const std::vector<std::size_t>& b) -> std::optional<double> {
            if (!(ctx_.times[a.back()] < ctx_.times[b.front()])) return std::nullopt;
            std::vector<std::size_t> joined(a);
            joined.insert(joined.end(), b.begin(), b.end());
            double sum = 0.0;
            const std::size_t first = a.size() - std::min<std::size_t>(a.size(), 2);
            for (std::size_t j = first; j < a.size() + std::min<std::size_t>(b.size(), 2); ++j) {
                const auto m = member_misfit(ctx_, joined, j, k_);
                if (!m || !(*m <= 1.0)) return std::nullopt;
                sum += *m;
            }
            return sum;
        };
        const auto clearly = [](double better, double worse) {
            return worse >= std::max(CLEARLY_FARTHER * better, better + CLEAR_MARGIN);
        };
        for (;;) {
            const std::size_t n = grown_.size();
            // A join is made only across a gap it bridges, but weighed against every other pairing
            // whose curve fits, whatever its gap: one a step wider is no sign that its detections
            // are another object's (two tracks that end and two that begin at a crossing pass over
            // different instants).
            std::vector<std::vector<std::optional<double>>> fit(n, std::vector<std::optional<double>>(n));
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = 0; b < n; ++b)
                    if (a != b) fit[a][b] = misfit_of_join(grown_[a], grown_[b]);
            std::optional<std::pair<std::size_t, std::size_t>> chosen;
            for (std::size_t a = 0; a < n && !chosen; ++a) {
                for (std::size_t b = 0; b < n && !chosen; ++b) {
                    if (!fit[a][b] || !bridges(grown_[a], grown_[b])) continue;
                    bool clear = true;
                    for (std::size_t c = 0; c < n; ++c) {
                        if (c != b && fit[a][c] && !clearly(*fit[a][b], *fit[a][c])) clear = false;
                        if (c != a && fit[c][b] && !clearly(*fit[a][b], *fit[c][b])) clear = false;
                    }
                    if (clear) chosen = std::pair{a, b};
                }
            }
            if (!chosen) return;
            auto& a = grown_[chosen->first];
            a.insert(a.end(), grown_[chosen->second].begin(), grown_[chosen->second].end());
            grown_.erase(grown_.begin() + static_cast<std::ptrdiff_t>(chosen->second));
        }
    }

    // The first instant after time t (direction +1) or the last before it (-1; -1 when none).
    std::ptrdiff_t instant_beyond(double t, int direction) const {
        const auto after = std::partition_point(instants_.begin(), instants_.end(),
                                                [&](const auto& at) { return ctx_.times[at.front()] <= t; });
        const auto i = after - instants_.begin();
        if (direction > 0) return i;
        return i > 0 && ctx_.times[instants_[static_cast<std::size_t>(i - 1)].front()] == t ? i - 2 : i - 1;
    }

    // In space, decides each instant of the grown tracks as an assignment: a member that the curve
    // of another track, fitted through that track's members on both sides of the instant, admits
    // clearly before the curve of its own track does moves to it; and where both tracks hold a
    // detection of the instant, the two are exchanged when that makes the summed misfits clearly
    // smaller. A track grows one step at a time and takes, beyond its end, what a curve through its
    // few nodes there admits; where two objects fly within that curve's allowance of each other,
    // the other object's track, whose curve runs through both sides of the instant, tells whose
    // the detection is.
    void reassign() {
        const auto judge = [&](const std::vector<std::size_t>& track, std::size_t skip, std::size_t d) {
            std::vector<std::size_t> others;
            for (const std::size_t m : track)
                if (m != skip) others.push_back(m);
            const auto nodes = nodes_in_space(ctx_, others, ctx_.times[d]);
            const auto m = nodes ? misfit(ctx_, *nodes, d, k_) : std::nullopt;
            return m.value_or(std::numeric_limits<double>::infinity());
        };
        const auto clearly_before = [](double better, double worse) {
            return better <= 1.0 && worse >= std::max(CLEARLY_FARTHER * better, better + CLEAR_MARGIN);
        };
        constexpr std::size_t NO_MEMBER = std::numeric_limits<std::size_t>::max();
        const auto member_at = [&](const std::vector<std::size_t>& track, double t) {
            const auto at =
                std::partition_point(track.begin(), track.end(), [&](std::size_t m) { return ctx_.times[m] < t; });
            return at != track.end() && ctx_.times[*at] == t ? *at : NO_MEMBER;
        };
        const auto insert = [&](std::vector<std::size_t>& track, std::size_t d) {
            track.insert(std::partition_point(track.begin(), track.end(),
                                              [&](std::size_t m) { return ctx_.times[m] < ctx_.times[d]; }),
                         d);
        };
        // Each change makes the summed misfits clearly smaller; the rounds are bounded all the same.
        for (std::size_t round = 0; round < MAX_ASSIGNMENT_ROUNDS; ++round) {
            bool changed = false;
            for (std::size_t a = 0; a < grown_.size(); ++a) {
                for (std::size_t b = 0; b < grown_.size(); ++b) {
                    if (a == b) continue;
                    const std::vector<std::size_t> members = grown_[a];
                    for (const std::size_t m : members) {
                        if (std::find(grown_[a].begin(), grown_[a].end(), m) == grown_[a].end()) continue;
                        const double t = ctx_.times[m];
                        // A curve speaks only for the instants between its track's ends.
                        if (!(ctx_.times[grown_[b].front()] < t && t < ctx_.times[grown_[b].back()])) continue;
                        const std::size_t held = member_at(grown_[b], t);
                        const double own = judge(grown_[a], m, m);
                        const double there = judge(grown_[b], held, m);
                        if (held == NO_MEMBER) {
                            if (!clearly_before(there, own)) continue;
                            std::erase(grown_[a], m);
                            insert(grown_[b], m);
                        } else {
                            const double kept = own + judge(grown_[b], held, held);
                            const double exchanged = there + judge(grown_[a], m, held);
                            if (!(there <= 1.0) || !clearly_before(exchanged, kept)) continue;
                            std::replace(grown_[a].begin(), grown_[a].end(), m, held);
                            std::replace(grown_[b].begin(), grown_[b].end(), held, m);
                        }
                        changed = true;
                    }
                }
            }
            if (!changed) return;
        }
    }

    const MotionContext& ctx_;
    double k_;
    std::vector<std::vector<std::size_t>> instants_;
    std::vector<bool> taken_;
    std::vector<bool> contested_;  // per instant: a rival stands there
    std::vector<std::vector<std::size_t>> grown_;  // the tracks grown so far, in the order grown
};

}  // namespace

std::vector<std::vector<std::size_t>> keep_segments_pure(const MotionContext& context,
                                                         std::vector<std::vector<std::size_t>> segments, double k,
                                                         const std::vector<std::size_t>& unplaced,
                                                         const std::vector<std::size_t>& twins) {
    std::vector<std::vector<std::size_t>> kept;
    std::vector<std::size_t> pool;
    for (auto& members : segments) {
        if (is_pure(context, members, k)) {
            kept.push_back(std::move(members));
        } else {
            pool.insert(pool.end(), members.begin(), members.end());
        }
    }
    // In space, the detections in no segment join the pool: a tracker on the sky that swaps two
    // objects also leaves some of their detections out (and none tracked where the two lie on one
    // line of sight), while their positions tell them apart.
    if (!context.positions.empty()) pool.insert(pool.end(), unplaced.begin(), unplaced.end());
    if (pool.empty()) return kept;
    // In space, segments too short for any member to be judged (fewer than a core) join the pool
    // too: a tracker that swapped two objects leaves such pieces of both. One that no grown track
    // takes a detection of comes back as it was.
    std::vector<std::vector<std::size_t>> short_segments;
    if (!context.positions.empty()) {
        const auto short_end = std::stable_partition(kept.begin(), kept.end(),
                                                     [](const auto& members) { return members.size() >= CORE; });
        for (auto it = short_end; it != kept.end(); ++it) {
            pool.insert(pool.end(), it->begin(), it->end());
            short_segments.push_back(std::move(*it));
        }
        kept.erase(short_end, kept.end());
    }
    // Detection indices ascend with time in the context.
    std::sort(pool.begin(), pool.end());
    // A twin at its kept one's very position is one report delivered twice, and no rival.
    std::vector<std::size_t> rivals;
    std::vector<bool> contested(context.times.size(), false);
    if (!context.positions.empty()) {
        for (const std::size_t d : twins) {
            const double t = context.times[d];
            const auto begin =
                std::partition_point(pool.begin(), pool.end(), [&](std::size_t p) { return context.times[p] < t; });
            const auto end =
                std::partition_point(begin, pool.end(), [&](std::size_t p) { return context.times[p] <= t; });
            if (begin == end ||
                std::any_of(begin, end, [&](std::size_t p) { return context.positions[p] == context.positions[d]; }))
                continue;
            rivals.push_back(d);
            for (auto p = begin; p != end; ++p) contested[*p] = true;
        }
        std::sort(rivals.begin(), rivals.end());
    }
    Regrowth regrowth(context, pool, k, rivals);
    std::vector<bool> grown(context.times.size(), false);
    for (auto& track : regrowth.tracks()) {
        for (const std::size_t d : track) grown[d] = true;
        kept.push_back(std::move(track));
    }
    // A short piece holding a detection with a rival at its instant may hold either object there,
    // and comes back only as part of a grown track.
    for (auto& members : short_segments) {
        if (std::none_of(members.begin(), members.end(), [&](std::size_t d) { return grown[d] || contested[d]; }))
            kept.push_back(std::move(members));
    }
    return kept;
}

}  // namespace tarvelo::estimation
