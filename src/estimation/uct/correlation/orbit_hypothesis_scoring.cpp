#include "estimation/uct/correlation/orbit_hypothesis_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>
#include <tuple>

#include <Eigen/Cholesky>
#include <Eigen/LU>

#include "bodies/satellite/satellite.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/batch_least_squares/group_consistency.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NEG_INF = -INF;
constexpr PairScore CANNOT_JUDGE{PairVerdict::CannotJudge, 0.0};
constexpr std::uint64_t JOINT_FIT_ITERATIONS = 50;
constexpr std::size_t PARALLEL_SEED_PAIRS = 4096;  // below it the task overhead outweighs the solves
constexpr std::size_t CANDIDATE_BLOCK = 65536;     // pairs held at once by the closest-pair search
constexpr std::size_t LEAD_CANDIDATES = 16;        // evaluated before the closest-pair heap is built
constexpr double BOUND_SLACK = 1.0 + 1e-6;           // the bound's and d^2's rounding, with a wide margin
// The position share's and d^2's rounding: both solve sums that may be ill-conditioned.
constexpr double MARGINAL_SLACK = 1.1;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// Sum S = x^{-1} b by Cholesky, else by full-pivoting LU when the matrix is invertible.
std::optional<StateVector> solve(const StateCovariance& s, const StateVector& b) {
    const Eigen::LLT<StateCovariance> llt(s);
    if (llt.info() == Eigen::Success) return llt.solve(b);
    const Eigen::FullPivLU<StateCovariance> lu(s);
    if (!lu.isInvertible()) return std::nullopt;
    return lu.solve(b);
}

// A log-sum-exp accumulator: the running maximum and the sum of exponentials relative to it.
struct LogSum {
    double max = NEG_INF;
    double sum = 0.0;
    void add(double x) {
        if (!std::isfinite(x)) return;
        if (x > max) {
            sum = sum * std::exp(max - x) + 1.0;
            max = x;
        } else {
            sum += std::exp(x - max);
        }
    }
    [[nodiscard]] double log() const { return sum > 0.0 ? max + std::log(sum) : NEG_INF; }
};

double log_of_sum(std::initializer_list<const LogSum*> parts) {
    double top = NEG_INF;
    for (const auto* p : parts) top = std::max(top, p->max);
    if (top == NEG_INF) return NEG_INF;
    double total = 0.0;
    for (const auto* p : parts)
        if (p->sum > 0.0) total += p->sum * std::exp(p->max - top);
    return top + std::log(total);
}

// Both clouds at one epoch, each with a check per member. A side already at that epoch is
// borrowed from its evidence, which outlives the scoring of the pair; the other is propagated
// into this object's own storage (so it is neither copied nor moved).
class Sets {
public:
    Sets(const HypothesisCloud& a, const HypothesisCloud& b, const OrbitEvidence* evidence_a,
         const OrbitEvidence* evidence_b, double mu) {
        const auto epoch = pair_reference_epoch(a, b);
        side(a, evidence_a, epoch, mu, 0, p, p_checks);
        side(b, evidence_b, epoch, mu, 1, q, q_checks);
    }
    Sets(const Sets&) = delete;
    Sets& operator=(const Sets&) = delete;

    std::span<const PropagatedHypothesis> p, q;
    std::span<const CovarianceCheck> p_checks, q_checks;

private:
    void side(const HypothesisCloud& cloud, const OrbitEvidence* evidence, const time::ModifiedJulianDate& epoch,
              double mu, int k, std::span<const PropagatedHypothesis>& set, std::span<const CovarianceCheck>& checks) {
        if (const auto* there = evidence_at(cloud, evidence, epoch)) {
            set = there->hypotheses;
            checks = there->covariance_checks;  // one per hypothesis, as the evidence is built
            return;
        }
        propagated_[k] = propagate_hypotheses(cloud, evidence ? &evidence->jacobian_cache : nullptr, epoch, mu);
        checks_[k].reserve(propagated_[k].size());
        for (const auto& h : propagated_[k]) checks_[k].push_back(covariance_check(h.covariance));
        set = propagated_[k];
        checks = checks_[k];
    }

    std::vector<PropagatedHypothesis> propagated_[2];
    std::vector<CovarianceCheck> checks_[2];
};

// The prefilter bound |dr|^2 / (trace_p + trace_q) of d^2, when both covariances factor.
std::optional<double> position_bound(const Sets& s, std::size_t i, std::size_t j) {
    if (!s.p_checks[i].factorable || !s.q_checks[j].factorable) return std::nullopt;
    const double dr2 = (s.p[i].state.head<3>() - s.q[j].state.head<3>()).squaredNorm();
    return std::max(dr2 / (s.p_checks[i].trace + s.q_checks[j].trace), 0.0);
}

PairScore particle_mahalanobis(const Sets& s, double gate) {
    if (s.p.empty() || s.q.empty()) return CANNOT_JUDGE;
    const auto closest = closest_hypothesis_pair(s.p, s.p_checks, s.q, s.q_checks, gate);
    if (closest.best) {
        const double best = closest.best->distance_squared;
        if (best <= gate) return {PairVerdict::Compatible, 1.0 - clamp01(best / gate)};
        return {PairVerdict::Incompatible, 0.0};
    }
    return closest.gated ? PairScore{PairVerdict::Incompatible, 0.0} : CANNOT_JUDGE;
}

PairScore weighted_particle_mahalanobis(const Sets& s, double gate) {
    const auto positive = [](double w) { return std::isfinite(w) && w > 0.0; };
    const auto weight_sum = [&](std::span<const PropagatedHypothesis> set) {
        double total = 0.0;
        for (const auto& h : set)
            if (positive(h.weight)) total += h.weight;
        return total;
    };
    const double wp = weight_sum(s.p), wq = weight_sum(s.q);
    if (!positive(wp) || !positive(wq)) return CANNOT_JUDGE;
    struct Bounded {
        std::size_t i, j;
        double log_weight, bound;
    };
    std::vector<Bounded> bounded_pairs;
    LogSum exact, bounded, unevaluated;
    bool any = false;
    for (std::size_t i = 0; i < s.p.size(); ++i) {
        if (!positive(s.p[i].weight)) continue;
        for (std::size_t j = 0; j < s.q.size(); ++j) {
            if (!positive(s.q[j].weight) || s.p[i].reference_frame != s.q[j].reference_frame) continue;
            any = true;
            const double l = std::log(s.p[i].weight / wp) + std::log(s.q[j].weight / wq);
            if (const auto b = position_bound(s, i, j); b && *b > gate) {
                bounded.add(l - *b / 2.0);  // the pair's likelihood is at most exp(-b/2)
                bounded_pairs.push_back({i, j, l, *b});
            } else if (const auto d2 = pair_mahalanobis(s.p[i], s.q[j])) {
                exact.add(l - *d2 / 2.0);
            } else {
                unevaluated.add(l);
            }
        }
    }
    if (!any) return CANNOT_JUDGE;
    const double threshold = -gate / 2.0;
    double l_exact = exact.log(), l_upper = log_of_sum({&exact, &bounded, &unevaluated});
    if (l_upper >= threshold && threshold > l_exact) {
        // The bounds could carry the pair over the gate: evaluate the bounded pairs after all.
        bounded = LogSum{};
        for (const auto& pair : bounded_pairs) {
            if (const auto d2 = pair_mahalanobis(s.p[pair.i], s.q[pair.j]))
                exact.add(pair.log_weight - *d2 / 2.0);
            else
                bounded.add(pair.log_weight - pair.bound / 2.0);
        }
        l_exact = exact.log();
        l_upper = log_of_sum({&exact, &bounded, &unevaluated});
    }
    if (l_exact >= threshold) {
        const double chi2 = std::max(-2.0 * l_exact, 0.0);
        return {PairVerdict::Compatible, 1.0 - clamp01(chi2 / gate)};
    }
    return l_upper >= threshold ? CANNOT_JUDGE : PairScore{PairVerdict::Incompatible, 0.0};
}

PairScore gaussian_mixture(const Sets& s, std::uint64_t n_components, double gate) {
    if (n_components == 0 || s.p.empty() || s.q.empty()) return CANNOT_JUDGE;
    const auto mix_p = fit_gaussian_mixture(s.p, n_components);
    const auto mix_q = fit_gaussian_mixture(s.q, n_components);
    std::optional<double> best;
    for (const auto& c : mix_p)
        for (const auto& e : mix_q) {
            const StateCovariance sigma = (c.covariance + e.covariance) / 2.0;
            const double det = Eigen::PartialPivLU<StateCovariance>(sigma).determinant();
            const double det_c = Eigen::PartialPivLU<StateCovariance>(c.covariance).determinant();
            const double det_e = Eigen::PartialPivLU<StateCovariance>(e.covariance).determinant();
            if (!std::isfinite(det) || det <= 0.0 || det_c <= 0.0 || det_e <= 0.0) continue;
            const StateVector delta = c.mean - e.mean;
            const auto x = solve(sigma, delta);
            if (!x) continue;
            const double distance = delta.dot(*x) / 8.0 + 0.5 * std::log(det / std::sqrt(det_c * det_e));
            if (!std::isfinite(distance)) continue;
            const double clamped = std::max(distance, 0.0);
            if (!best || clamped < *best) best = clamped;
        }
    if (!best) return CANNOT_JUDGE;
    if (*best > gate) return {PairVerdict::Incompatible, 0.0};
    return {PairVerdict::Compatible, 1.0 - clamp01(*best / gate)};
}

PairScore joint_fit(const HypothesisCloud& a, const HypothesisCloud& b, const OrbitEvidence* evidence_a,
                    const OrbitEvidence* evidence_b, const std::vector<bodies::Observation>& observations_a,
                    const std::vector<bodies::Observation>& observations_b, double gate, std::uint64_t max_pairs,
                    double mu) {
    auto shared = std::make_shared<std::vector<bodies::Observation>>(observations_a);
    shared->insert(shared->end(), observations_b.begin(), observations_b.end());
    const auto seeds = prepare_joint_fit_seeds(a, b, evidence_a, evidence_b, std::move(shared), mu, max_pairs);
    if (!seeds) return CANNOT_JUDGE;
    std::optional<double> best;
    std::uint64_t successes = 0;
    for (const auto& seed : seeds->seeds) {
        if (successes >= max_pairs) break;
        const auto rms = joint_fit_seed(*seeds, seed);
        if (!rms) continue;
        ++successes;
        if (!best || *rms < *best) best = rms;
    }
    if (!best) return CANNOT_JUDGE;
    const double chi2 = *best * *best;
    if (chi2 > gate) return {PairVerdict::Incompatible, 0.0};
    return {PairVerdict::Compatible, 1.0 - clamp01(chi2 / gate)};
}

bool seed_less(const JointFitSeed& x, const JointFitSeed& y) {
    return std::tie(x.distance_squared, x.first, x.second) < std::tie(y.distance_squared, y.first, y.second);
}

// One component from the states of `members`: mean and sample covariance with a 1e-6 floor.
MixtureComponent component_of(std::span<const PropagatedHypothesis> hypotheses,
                              const std::vector<std::size_t>& members) {
    MixtureComponent c{StateVector::Zero(), StateCovariance::Zero()};
    for (const auto m : members) c.mean += hypotheses[m].state;
    c.mean /= static_cast<double>(members.size());
    if (members.size() > 1) {
        for (const auto m : members) {
            const StateVector d = hypotheses[m].state - c.mean;
            c.covariance += d * d.transpose();
        }
        c.covariance /= static_cast<double>(members.size() - 1);
    }
    c.covariance.diagonal().array() += 1e-6;
    return c;
}

// The second set of a closest-pair search sorted along the coordinate axis of its widest spread,
// so that a first-set member meets only the members of its slab |x_p - x_q| <= r, r^2 just above
// the largest (trace_p + trace_q) gate: every factorable member of its frame outside the slab has
// |dr|^2 >= dx^2 > r^2 and fails the prefilter without being looked at. Members that are not
// factorable or not finite, and first-set members that are not, meet everything. Each slab member
// carries its position and trace, so the prefilter reads one contiguous list.
class SlabIndex {
public:
    struct Member {
        double key;
        Eigen::Vector3d position;
        double trace;
        std::size_t j;
    };

    SlabIndex(std::span<const PropagatedHypothesis> q, std::span<const CovarianceCheck> checks) {
        const auto finite = [](const PropagatedHypothesis& h) { return h.state.head<3>().allFinite(); };
        Eigen::Vector3d low = Eigen::Vector3d::Constant(INF), high = Eigen::Vector3d::Constant(-INF);
        for (std::size_t j = 0; j < q.size(); ++j)
            if (checks[j].factorable && finite(q[j])) {
                low = low.cwiseMin(q[j].state.head<3>());
                high = high.cwiseMax(q[j].state.head<3>());
            }
        (high - low).maxCoeff(&axis_);
        for (std::size_t j = 0; j < q.size(); ++j) {
            if (!checks[j].factorable || !finite(q[j])) {
                others_.push_back(j);
                continue;
            }
            auto& slot = frame_slot(q[j].reference_frame);
            slot.members.push_back({q[j].state[axis_], q[j].state.head<3>(), checks[j].trace, j});
            slot.max_trace = std::max(slot.max_trace, checks[j].trace);
        }
        for (auto& f : frames_) {
            std::ranges::sort(f.members, {}, &Member::key);
            for (const auto& m : f.members) f.keys.push_back(m.key);
        }
        all_.resize(q.size());
        std::iota(all_.begin(), all_.end(), std::size_t{0});
    }

    // Calls slab(member) for every slab member and other(j) for every index outside the slabs
    // that can pass the prefilter against `h`; sets `gated` when some member of h's frame was left
    // out because it cannot. Slab members share h's frame and are factorable, and they are only
    // offered to a factorable `h`.
    template <typename Slab, typename Other>
    void visit(const PropagatedHypothesis& h, const CovarianceCheck& check, double gate, bool& gated, Slab&& slab,
               Other&& other) const {
        const Frame* frame = nullptr;
        for (const auto& f : frames_)
            if (f.frame == h.reference_frame) frame = &f;
        if (!check.factorable || !h.state.head<3>().allFinite() || !frame) {
            for (const std::size_t j : all_) other(j);
            return;
        }
        // The margins dominate the rounding of the limit, its root and the key differences.
        const double x = h.state[axis_];
        const double r = std::sqrt((check.trace + frame->max_trace) * gate) * (1.0 + 1e-6) + 1e-12 * std::abs(x);
        const auto& keys = frame->keys;
        const auto first = std::lower_bound(keys.begin(), keys.end(), x - r) - keys.begin();
        const auto last = std::upper_bound(keys.begin(), keys.end(), x + r) - keys.begin();
        if (first != 0 || last != std::ssize(keys)) gated = true;
        for (auto k = first; k < last; ++k) slab(frame->members[static_cast<std::size_t>(k)]);
        for (const std::size_t j : others_) other(j);
    }

private:
    struct Frame {
        frames::ReferenceFrame frame;
        std::vector<Member> members;
        std::vector<double> keys;  // the members' keys apart, for the binary searches
        double max_trace = 0.0;
    };

    Frame& frame_slot(frames::ReferenceFrame frame) {
        for (auto& f : frames_)
            if (f.frame == frame) return f;
        return frames_.emplace_back(Frame{frame, {}, {}, 0.0});
    }

    Eigen::Index axis_ = 0;
    std::vector<Frame> frames_;
    std::vector<std::size_t> others_, all_;
};

// The share of d^2 the positions carry, D_r' sym(P_rr + Q_rr)^-1 D_r: never above d^2 when the
// summed covariance is positive definite (the marginal of a quadratic form is its minimum over the
// other coordinates). Nothing when the position block has no Cholesky factor.
std::optional<double> position_mahalanobis(const PropagatedHypothesis& p, const PropagatedHypothesis& q) {
    const Eigen::Matrix3d sum = p.covariance.topLeftCorner<3, 3>() + q.covariance.topLeftCorner<3, 3>();
    const Eigen::LLT<Eigen::Matrix3d> llt((sum + sum.transpose()) / 2.0);
    if (llt.info() != Eigen::Success) return std::nullopt;
    const Eigen::Vector3d delta = p.state.head<3>() - q.state.head<3>();
    const double share = delta.dot(llt.solve(delta));
    if (!std::isfinite(share)) return std::nullopt;
    return share;
}

}  // namespace

std::optional<double> pair_mahalanobis(const PropagatedHypothesis& p, const PropagatedHypothesis& q) {
    if (p.reference_frame != q.reference_frame) return std::nullopt;
    const StateCovariance sum = p.covariance + q.covariance;
    const StateCovariance s = (sum + sum.transpose()) / 2.0;
    const StateVector delta = p.state - q.state;
    const auto y = solve(s, delta);
    if (!y) return std::nullopt;
    const double d2 = delta.dot(*y);
    if (!std::isfinite(d2) || d2 < 0.0) return std::nullopt;
    return d2;
}

ClosestHypothesisPair closest_hypothesis_pair(std::span<const PropagatedHypothesis> p,
                                              std::span<const CovarianceCheck> p_checks,
                                              std::span<const PropagatedHypothesis> q,
                                              std::span<const CovarianceCheck> q_checks, double gate) {
    struct Candidate {
        double bound;  // a lower bound of the pair's d^2
        std::size_t i, j;
    };
    ClosestHypothesisPair out;
    std::vector<Candidate> candidates;
    std::vector<std::size_t> leads;  // per row of a block, its candidate of smallest bound
    bool gated = false;
    // The prefilter of one pair, exactly as stated; a passing pair becomes a candidate.
    const auto consider = [&](std::size_t i, std::size_t j, const Eigen::Vector3d& position, double trace_j,
                              bool factorable_j) {
        double bound = 0.0;  // d^2 >= 0 whatever the covariances
        if (p_checks[i].factorable && factorable_j) {
            const double dr2 = (p[i].state.head<3>() - position).squaredNorm();
            const double trace = p_checks[i].trace + trace_j;
            if (dr2 > trace * gate) {
                gated = true;  // beyond the gate by the bound below
                return;
            }
            // S = sym(P_p + P_q) is positive definite, so d^2 = D' S^-1 D >= |D|^2 / lambda_max(S)
            // >= |dr|^2 / trace(S), and trace(S) = trace_p + trace_q.
            bound = dr2 / trace;
            if (!(bound > 0.0)) bound = 0.0;  // NaN: no bound, the pair is evaluated
        }
        candidates.push_back({bound, i, j});
    };
    const SlabIndex slab(q, q_checks);
    // Rows of P in blocks of about CANDIDATE_BLOCK pairs bound the memory; the best found so far
    // carries over from block to block.
    const std::size_t rows = std::max<std::size_t>(1, CANDIDATE_BLOCK / std::max<std::size_t>(q.size(), 1));
    const auto later = [](const Candidate& x, const Candidate& y) { return x.bound > y.bound; };  // a min-heap
    // The winner is the least (d^2, i, j) among the evaluated pairs, whatever their order.
    const auto evaluate = [&](const Candidate& c) {
        if (p_checks[c.i].factorable && q_checks[c.j].factorable) {
            // The positions' share of d^2 first, at a fraction of its cost: a pair it puts beyond
            // the gate is turned away as the prefilter would, one it puts beyond the best cannot win.
            const double limit = std::min(gate, out.best ? out.best->distance_squared : gate);
            if (const auto share = position_mahalanobis(p[c.i], q[c.j]); share && *share > limit * MARGINAL_SLACK) {
                gated = gated || *share > gate * MARGINAL_SLACK;
                return;
            }
        }
        const auto d2 = pair_mahalanobis(p[c.i], q[c.j]);
        if (!d2) return;
        const bool wins = !out.best || *d2 < out.best->distance_squared ||
                          (*d2 == out.best->distance_squared &&
                           std::tie(c.i, c.j) < std::tie(out.best->first, out.best->second));
        if (wins) out.best = HypothesisPairDistance{*d2, c.i, c.j};
    };
    // A bound above the best (with room for the rounding of both sides) cannot win.
    const auto cannot_win = [&](const Candidate& c) {
        return out.best && c.bound > out.best->distance_squared * BOUND_SLACK;
    };
    for (std::size_t first_row = 0; first_row < p.size(); first_row += rows) {
        candidates.clear();
        leads.clear();
        for (std::size_t i = first_row; i < std::min(p.size(), first_row + rows); ++i) {
            const std::size_t before = candidates.size();
            slab.visit(
                p[i], p_checks[i], gate, gated,
                [&](const SlabIndex::Member& m) { consider(i, m.j, m.position, m.trace, true); },
                [&](std::size_t j) {
                    if (p[i].reference_frame == q[j].reference_frame)
                        consider(i, j, q[j].state.head<3>(), q_checks[j].trace, q_checks[j].factorable);
                });
            if (candidates.size() > before)
                leads.push_back(static_cast<std::size_t>(
                    std::ranges::min_element(candidates.begin() + static_cast<std::ptrdiff_t>(before), candidates.end(),
                                             {}, &Candidate::bound) -
                    candidates.begin()));
        }
        if (candidates.empty()) continue;
        // The smallest bounds of a few rows first: the best of their d^2 rules out most candidates
        // before the heap is built. An evaluated candidate's bound becomes infinite, so that it
        // is not solved again.
        const auto lead = std::min(LEAD_CANDIDATES, leads.size());
        const auto by_bound = [&](std::size_t x) { return candidates[x].bound; };
        std::ranges::nth_element(leads, leads.begin() + static_cast<std::ptrdiff_t>(lead - 1), {}, by_bound);
        for (std::size_t k = 0; k < lead; ++k) {
            Candidate& c = candidates[leads[k]];
            if (!cannot_win(c)) evaluate(c);
            c.bound = INF;
        }
        std::erase_if(candidates, cannot_win);
        std::ranges::make_heap(candidates, later);
        for (auto end = candidates.end(); end != candidates.begin(); --end) {
            if (cannot_win(candidates.front())) break;  // nor can any pair after it
            std::ranges::pop_heap(candidates.begin(), end, later);
            evaluate(*(end - 1));
        }
    }
    out.gated = gated;
    return out;
}

std::vector<MixtureComponent> fit_gaussian_mixture(std::span<const PropagatedHypothesis> hypotheses,
                                                   std::uint64_t n_components) {
    const std::size_t n = hypotheses.size();
    if (n == 0) return {};
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n_components, n));
    if (k <= 1) {
        std::vector<std::size_t> all(n);
        for (std::size_t i = 0; i < n; ++i) all[i] = i;
        return {component_of(hypotheses, all)};
    }
    const auto distance2 = [&](std::size_t i, std::size_t j) {
        return (hypotheses[i].state.head<3>() - hypotheses[j].state.head<3>()).squaredNorm();
    };
    // Farthest-point centres: each next centre is the hypothesis farthest from all chosen ones.
    std::vector<std::size_t> centres{0};
    std::vector<double> nearest(n);
    std::vector<bool> chosen(n, false);
    chosen[0] = true;
    for (std::size_t i = 0; i < n; ++i) nearest[i] = distance2(i, 0);
    while (centres.size() < k) {
        std::optional<std::size_t> far;
        for (std::size_t i = 0; i < n; ++i)
            if (!chosen[i] && (!far || nearest[i] > nearest[*far])) far = i;
        if (!far) break;
        chosen[*far] = true;
        centres.push_back(*far);
        for (std::size_t i = 0; i < n; ++i) nearest[i] = std::min(nearest[i], distance2(i, *far));
    }
    std::vector<std::vector<std::size_t>> members(centres.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < centres.size(); ++c)
            if (distance2(i, centres[c]) < distance2(i, centres[best])) best = c;
        members[best].push_back(i);
    }
    std::vector<MixtureComponent> mixture;
    for (const auto& m : members)
        if (!m.empty()) mixture.push_back(component_of(hypotheses, m));
    return mixture;
}

std::optional<JointFitSeeds> prepare_joint_fit_seeds(const HypothesisCloud& a, const HypothesisCloud& b,
                                                     const OrbitEvidence* evidence_a, const OrbitEvidence* evidence_b,
                                                     std::shared_ptr<const std::vector<bodies::Observation>> observations,
                                                     double mu, std::uint64_t max_pairs) {
    if (max_pairs == 0 || !observations || observations->empty()) return std::nullopt;
    PropagatedPair pair = propagate_cloud_pair(a, evidence_a, b, evidence_b, mu);
    if (pair.first.empty() || pair.second.empty()) return std::nullopt;
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t limit = max_pairs > MAX / 4 ? MAX : 4 * max_pairs;  // L, saturating
    const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(limit, MAX / 4));
    // The L smallest seeds under (d^2, i, j) are one set however the rows are collected.
    const auto collect_row = [&](std::size_t i, std::vector<JointFitSeed>& seeds) {
        for (std::size_t j = 0; j < pair.second.size(); ++j) {
            const auto d2 = pair_mahalanobis(pair.first[i], pair.second[j]);
            if (!d2) continue;
            seeds.push_back({*d2, i, j});
            if (seeds.size() >= 2 * keep) prune_seeds(seeds, keep);  // never more than 2L held
        }
    };
    std::vector<JointFitSeed> seeds;
    if (pair.first.size() * pair.second.size() < PARALLEL_SEED_PAIRS) {
        for (std::size_t i = 0; i < pair.first.size(); ++i) collect_row(i, seeds);
    } else {
        auto rows = parallel::parallel_map<std::vector<JointFitSeed>>(pair.first.size(), [&](std::size_t i) {
            std::vector<JointFitSeed> row;
            collect_row(i, row);
            prune_seeds(row, keep);
            return row;
        });
        for (auto& row : rows) {
            seeds.insert(seeds.end(), row.begin(), row.end());
            prune_seeds(seeds, keep);
        }
    }
    prune_seeds(seeds, keep);
    if (seeds.empty()) return std::nullopt;
    std::sort(seeds.begin(), seeds.end(), seed_less);
    return JointFitSeeds{std::move(seeds), std::move(pair.first), std::move(pair.second), pair.reference_epoch,
                         std::move(observations)};
}

void prune_seeds(std::vector<JointFitSeed>& seeds, std::size_t keep) {
    if (keep == 0 || keep >= seeds.size()) return;
    std::nth_element(seeds.begin(), seeds.begin() + static_cast<std::ptrdiff_t>(keep), seeds.end(), seed_less);
    seeds.resize(keep);
}

std::optional<double> joint_fit_seed(const JointFitSeeds& seeds, const JointFitSeed& seed) {
    const auto& p = seeds.first[seed.first];
    const auto& q = seeds.second[seed.second];
    const StateVector mean = (p.state + q.state) / 2.0;
    elements::CartesianState start;
    start.epoch = seeds.reference_epoch;
    start.position = elements::CartesianVector::from_eigen(mean.head<3>());
    start.velocity = elements::CartesianVector::from_eigen(mean.tail<3>());
    start.reference_frame = p.reference_frame;
    const bodies::Satellite satellite = bodies::Satellite{}.with_cartesian_state(start);
    auto fit = BatchLeastSquares::create(*seeds.observations, satellite);
    fit.max_iterations = JOINT_FIT_ITERATIONS;
    if (!fit.solve()) return std::nullopt;
    if (fit.termination_reason == BLSTerminationReason::IterationLimit || !fit.weighted_rms) return std::nullopt;
    if (!groups_fit_one_orbit(fit, seeds.group_ends)) return std::numeric_limits<double>::infinity();
    return fit.weighted_rms;
}

PairScore score_orbit_hypotheses(const HypothesisCloud& a, const HypothesisCloud& b, const OrbitEvidence* evidence_a,
                                 const OrbitEvidence* evidence_b,
                                 const std::vector<bodies::Observation>& observations_a,
                                 const std::vector<bodies::Observation>& observations_b, const UCTPairScoring& scorer,
                                 double mu) {
    if (a.hypotheses.empty() || b.hypotheses.empty()) return CANNOT_JUDGE;
    const auto sets = [&] { return Sets(a, b, evidence_a, evidence_b, mu); };
    return std::visit(
        [&](const auto& v) -> PairScore {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, ScoreParticleMahalanobis>) {
                return particle_mahalanobis(sets(), v.gate_chi2);
            } else if constexpr (std::is_same_v<V, ScoreWeightedParticleMahalanobis>) {
                return weighted_particle_mahalanobis(sets(), v.gate_chi2);
            } else if constexpr (std::is_same_v<V, ScoreGMM>) {
                return gaussian_mixture(sets(), v.n_components, v.gate_distance);
            } else if constexpr (std::is_same_v<V, ScoreJointFitChiSquared>) {
                return joint_fit(a, b, evidence_a, evidence_b, observations_a, observations_b, v.gate_chi2,
                                 v.max_pairs, mu);
            } else {
                return CANNOT_JUDGE;
            }
        },
        scorer.variant);
}

}  // namespace tarvelo::estimation
