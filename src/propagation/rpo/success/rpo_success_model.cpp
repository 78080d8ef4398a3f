/*
 * Scores how likely a relative-motion plan is to meet its requirements when its initial state and
 * burns are dispersed. Sampling cuts each requirement's span into equal samples, and
 * find_placement picks the sub-window of the required duration from each sample's smallest gate
 * margin. evaluate then scores each gate at its lowest-margin sample and at nine evenly spread
 * samples of that window. Each score linearises the margin through gradient and reads its sigma
 * from get_covariance_at, which carries the initial covariance through transition and adds each
 * earlier burn's velocity variance. The pooled records are sorted by z-score, thinned by
 * decorrelate_margins and chained by compose_success_probability; burns enter only through the
 * copy made by with_burns.
 */
#include "propagation/rpo/success/rpo_success_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "propagation/rpo/success/normal_distribution.hpp"
#include "propagation/rpo/windows/chief_coverage.hpp"
#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"
#include "propagation/targeting/targeting_error.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A stable sort ascending by z-score that leaves incomparable (NaN) scores where they stand.
void sort_by_z(std::vector<ScoredMargin>& records) {
    // Insertion sort: a comparison with NaN is false, so a NaN record stops anything behind it
    // from moving past; for z = [1, NaN, 0] nothing moves, because 0 < NaN is false.
    for (std::size_t i = 1; i < records.size(); ++i) {
        for (std::size_t j = i; j > 0 && records[j].record.z_score < records[j - 1].record.z_score; --j)
            std::swap(records[j], records[j - 1]);
    }
}

}  // namespace

// The sample epochs of one requirement's span: start + span u / n for u = 0..n, never listed.
class RPOSuccessModel::Sampling {
public:
    // Absent for a span that is negative, infinite or cannot be had, a step that is not finite
    // and positive, or more samples than MAXIMUM_REQUIREMENT_SAMPLES.
    static std::optional<Sampling> of(const RPORequirement& requirement, const time::TimeSpan& step) {
        // An end that cannot be related to the start gives NaN, and the test below rejects NaN as
        // well as negative or infinite spans.
        const double span = eop::elapsed_seconds(requirement.end_epoch, requirement.start_epoch).value_or(std::nan(""));
        if (!(span >= 0.0 && span < INF)) return std::nullopt;
        const double s = seconds_of(step);
        if (!(std::isfinite(s) && s > 0.0)) return std::nullopt;
        // Example: a 3600 s span at a 60 s step gives m = 60, so 60 intervals and 61 samples.
        const double m = std::ceil(span / s);
        if (!(m < static_cast<double>(MAXIMUM_REQUIREMENT_SAMPLES))) return std::nullopt;
        Sampling out;
        out.start_ = requirement.start_epoch;
        out.span_ = span;
        // A zero span gives m = 0, clamped to one interval, so both samples fall on the start
        // epoch.
        out.intervals_ = std::max<std::uint64_t>(m > 0.0 ? static_cast<std::uint64_t>(m) : 0, 1);
        return out;
    }

    [[nodiscard]] std::uint64_t count() const { return intervals_ + 1; }
    [[nodiscard]] time::TimeSpan offset(std::uint64_t u) const {
        // Offsets divide the span evenly instead of stepping by the step, so the last sample lands
        // exactly on the end: a 100 s span at a 30 s step gives 4 intervals at offsets 0, 25, 50,
        // 75 and 100 s.
        return time::TimeSpan::from_seconds(span_ * static_cast<double>(u) / static_cast<double>(intervals_));
    }
    [[nodiscard]] time::ModifiedJulianDate epoch(std::uint64_t u) const { return add_elapsed(start_, offset(u)); }

private:
    time::ModifiedJulianDate start_;
    double span_ = 0.0;
    std::uint64_t intervals_ = 1;
};

namespace {

// The sample at one epoch: absent when the trajectory cannot give the state or any margin is
// NaN (a requirement that cannot be judged at one sample is not judged at all).
std::optional<RequirementSample> sample_at(const time::ModifiedJulianDate& t, const RelativeTrajectory& trajectory,
                                           const elements::Ephemeris& chief, const RPOConstraints& constraints,
                                           const RPORequirement& requirement, std::span<const GateKind> gates,
                                           bool lighting) {
    // A trajectory with fewer than two boundaries has no segment, so no epoch can be sampled on
    // it.
    const auto boundaries = trajectory.segment_boundaries();
    if (boundaries.size() < 2) return std::nullopt;
    // An epoch on an interior boundary belongs to the later segment (after the impulse).
    const auto later = std::upper_bound(boundaries.begin() + 1, boundaries.end(), t);
    // With boundaries [t0, t1, t2], t = t1 finds t2 as the first later boundary and takes segment
    // 1; t = t2 finds none and falls back to the last segment, 1.
    const std::uint64_t segment =
        later == boundaries.end() ? boundaries.size() - 2 : static_cast<std::uint64_t>(later - boundaries.begin() - 1);
    auto state = trajectory.get_relative_state(segment, t);
    if (!state) return std::nullopt;
    std::optional<RPOIllumination> illumination;
    // Illumination is worked out only when a lighting gate is enabled and the chief ephemeris
    // covers t; otherwise gate_margin receives no illumination.
    if (lighting && detail::chief_covers(chief, t)) {
        if (const auto chief_state = chief.get_state_at_epoch(t))
            illumination = RPOIllumination::at_epoch(t, *chief_state, state->position);
    }
    RequirementSample sample{t, *state, {}};
    // Margins are stored at the gate's position in the enabled list, so margins[k] always belongs
    // to gates[k].
    for (std::size_t k = 0; k < gates.size(); ++k) {
        sample.margins[k] = gate_margin(gates[k], constraints, requirement, *state, illumination);
        if (std::isnan(sample.margins[k])) return std::nullopt;
    }
    return sample;
}

bool has_lighting_gate(std::span<const GateKind> gates) { return std::ranges::any_of(gates, is_lighting_gate); }

// INF for zero gates, so a sample with no gate never sets the placement's floor.
double smallest_margin(const RequirementSample& sample, std::size_t gates) {
    double value = INF;
    for (std::size_t k = 0; k < gates; ++k) value = std::min(value, sample.margins[k]);
    return value;
}

// The failing record of a requirement that cannot be sampled, for its first gate.
ScoredMargin unsampled(GateKind gate, const RPORequirement& requirement) {
    ScoredMargin out;
    // Margin NaN, sigma 0, z -INF and probability 0: the record sorts first, binds, and forces the
    // composed probability to 0.
    out.record = {std::string(gate_name(gate)), requirement.label, requirement.start_epoch, NaN, 0.0, -INF, 0.0};
    out.binding = true;
    return out;
}

}  // namespace

RPOSuccessModel::RPOSuccessModel(double mean_motion, std::shared_ptr<const elements::Ephemeris> chief,
                                 RPODispersion dispersion, time::ModifiedJulianDate reference_epoch,
                                 time::TimeSpan step)
    : mean_motion_(mean_motion),
      chief_(chief ? std::move(chief) : std::make_shared<const elements::Ephemeris>()),
      dispersion_(std::move(dispersion)),
      reference_epoch_(reference_epoch),
      step_(step),
      model_{mean_motion} {
    // Static velocity = Hill velocity + w x rho, w = (0, 0, n).
    static_from_hill_.setIdentity();
    // The cross product w x rho with w = (0, 0, n) is (-n y, n x, 0): row vx gains -n times y, and
    // row vy gains n times x.
    static_from_hill_(3, 1) = -mean_motion;
    static_from_hill_(4, 0) = mean_motion;
    hill_from_static_.setIdentity();
    // The inverse map only flips the two signs, because the off-diagonal block maps position to
    // velocity and squares to zero.
    hill_from_static_(3, 1) = mean_motion;
    hill_from_static_(4, 0) = -mean_motion;
}

RPOSuccessModel RPOSuccessModel::with_burns(std::vector<RelativeBurn> burns) const {
    // A stable sort keeps burns at the same epoch in their input order.
    std::ranges::stable_sort(burns, {}, &RelativeBurn::first);
    RPOSuccessModel out = *this;
    out.burns_.clear();
    // Only the magnitude is kept, since burn_variance reads nothing else and the variance sits on
    // every velocity axis alike.
    for (const auto& [epoch, dv] : burns) out.burns_.emplace_back(epoch, dv.magnitude());
    return out;
}

Matrix6 RPOSuccessModel::transition(double tau) const {
    return static_from_hill_ * model_.state_transition_matrix(tau) * hill_from_static_;
}

// An epoch whose time system cannot be converted gives NaN seconds, which the walk carries into
// the covariance and the scoring reads as sigma 0.
Matrix6 RPOSuccessModel::get_covariance_at(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) const {
    // C(a, b) = Phi(a) P0 Phi(b)^T, with both transitions measured from the reference epoch.
    const Matrix6 phi_a = transition(eop::elapsed_seconds(a, reference_epoch_).value_or(std::nan("")));
    const Matrix6 phi_b = a == b ? phi_a : transition(eop::elapsed_seconds(b, reference_epoch_).value_or(std::nan("")));
    // The initial covariance is read as 36 row-major doubles.
    const Matrix6 p0 = Eigen::Map<const Eigen::Matrix<double, 6, 6, Eigen::RowMajor>>(
        dispersion_.get_initial_covariance().data());
    Matrix6 c = phi_a * p0 * phi_b.transpose();
    for (const auto& [epoch, magnitude] : burns_) {
        // A burn adds noise only to states at or after it, so it counts only when it lies at or
        // before both epochs.
        if (!(epoch <= a && epoch <= b)) continue;
        const double q = dispersion_.burn_variance(magnitude);
        // Each burn's term starts its own transition at the burn epoch, not at the reference
        // epoch.
        const Matrix6 from_a = transition(eop::elapsed_seconds(a, epoch).value_or(std::nan("")));
        const Matrix6 from_b = a == b ? from_a : transition(eop::elapsed_seconds(b, epoch).value_or(std::nan("")));
        // Q is q on the velocity diagonal only: Phi Q Phi^T needs the velocity columns alone.
        c += q * from_a.rightCols<3>() * from_b.rightCols<3>().transpose();
    }
    return c;
}

std::expected<Matrix6, std::string> RPOSuccessModel::covariance_at(const time::ModifiedJulianDate& epoch) const {
    // Checks that the epoch relates to the reference epoch and to every burn epoch; these are the
    // relations the walk converts.
    const auto related = [&](const time::ModifiedJulianDate& other) -> std::expected<void, std::string> {
        const auto span = eop::elapsed(epoch, other);
        if (span) return {};
        return std::unexpected(fmt::format("epoch {} in {} cannot be related to {}: {}", epoch.to_iso(),
                                           time::to_string(epoch.time_system), other.to_iso(),
                                           span.error().message()));
    };
    // The reference epoch is checked first, so its failure is the one reported.
    if (auto ok = related(reference_epoch_); !ok) return std::unexpected(ok.error());
    for (const auto& burn : burns_)
        if (auto ok = related(burn.first); !ok) return std::unexpected(ok.error());
    return get_covariance_at(epoch, epoch);
}

std::optional<RPOWindow> RPOSuccessModel::get_placement(const RelativeTrajectory& trajectory,
                                                        const RPOConstraints& constraints,
                                                        const RPORequirement& requirement) const {
    // Applies the same placement rule as evaluate, but returns the window's epochs instead of
    // scores.
    const auto gates = enabled_gates(constraints, requirement.waypoint.has_value());
    const auto sampling = Sampling::of(requirement, step_);
    if (!sampling) return std::nullopt;
    const bool lighting = has_lighting_gate(gates);
    const auto placed = find_placement(
        sampling->count(),
        [&](std::uint64_t u) -> std::optional<double> {
            const auto sample =
                sample_at(sampling->epoch(u), trajectory, *chief_, constraints, requirement, gates, lighting);
            if (!sample) return std::nullopt;
            return smallest_margin(*sample, gates.size());
        },
        [&](std::uint64_t u) { return seconds_of(sampling->offset(u)); }, seconds_of(requirement.required_duration));
    if (!placed) return std::nullopt;
    return RPOWindow{sampling->epoch(placed->first), sampling->epoch(placed->second)};
}

std::array<double, 6> RPOSuccessModel::gradient(GateKind kind, const RequirementSample& sample,
                                                const RPORequirement& requirement) const {
    std::array<double, 6> g{};
    const auto& rho = sample.state.position;
    const double r2 = rho.dot(rho);
    const double r = std::sqrt(r2);
    switch (kind) {
        case GateKind::MINIMUM_RANGE:
        case GateKind::MAXIMUM_RANGE: {
            // At zero range the direction is undefined; the gradient stays zero, so sigma is 0 and
            // the margin's sign alone decides.
            if (!(r2 > 0.0)) break;
            // A minimum-range margin grows with range and a maximum-range margin shrinks, hence
            // the opposite signs of the unit vector.
            const double sign = kind == GateKind::MINIMUM_RANGE ? 1.0 : -1.0;
            g = {sign * rho.x / r, sign * rho.y / r, sign * rho.z / r, 0.0, 0.0, 0.0};
            break;
        }
        case GateKind::MAXIMUM_RANGE_RATE: {
            if (!(r2 > 0.0) || !sample.state.velocity) break;
            const auto& v = *sample.state.velocity;
            // rate = rho.v / r; its derivative is (v - rate rho / r) / r in position and rho / r
            // in velocity.
            const double rate = rho.dot(v) / r;
            // At rate exactly 0 the factor -1 is taken.
            const double G = rate < 0.0 ? 1.0 : -1.0;  // the derivative of -|rate|
            g = {G * (v.x - rate * rho.x / r) / r, G * (v.y - rate * rho.y / r) / r, G * (v.z - rate * rho.z / r) / r,
                 G * rho.x / r, G * rho.y / r, G * rho.z / r};
            break;
        }
        case GateKind::MINIMUM_SUN_ANGLE:
        case GateKind::SENSOR_ECLIPSE: {
            if (!detail::chief_covers(*chief_, sample.epoch)) break;
            const auto chief_state = chief_->get_state_at_epoch(sample.epoch);
            if (!chief_state) break;
            const auto lit = illumination_sample_at(sample.epoch, *chief_state);
            if (!lit) break;
            auto f = [&](const elements::CartesianVector& p) {
                const RPOIllumination i = RPOIllumination::from_sample(*lit, p);
                return kind == GateKind::MINIMUM_SUN_ANGLE ? i.sun_angle : i.sensor_eclipse_margin;
            };
            // Central differences with a step of 0.1% of range but at least 1e-6 km: at r = 10 km,
            // h = 0.01 km.
            const double h = std::max(0.001 * r, 1e-6);
            for (int axis = 0; axis < 3; ++axis) {
                elements::CartesianVector e{axis == 0 ? h : 0.0, axis == 1 ? h : 0.0, axis == 2 ? h : 0.0};
                const double d = (f(rho + e) - f(rho - e)) / (2.0 * h);
                // A difference that is not finite, as when one side cannot be lit, counts as no
                // sensitivity on that axis.
                g[axis] = std::isfinite(d) ? d : 0.0;
            }
            break;
        }
        case GateKind::TARGET_ECLIPSE: break;  // the target's shadow does not depend on rho
        case GateKind::VISIT_TOLERANCE: {
            if (!requirement.waypoint) break;
            const auto d = rho - requirement.waypoint->viewpoint;
            const double norm2 = d.dot(d);
            if (!(norm2 > 0.0)) break;
            const double norm = std::sqrt(norm2);
            // The visit margin shrinks as rho moves away from the viewpoint, so the gradient is
            // the negative unit vector from the viewpoint.
            g = {-d.x / norm, -d.y / norm, -d.z / norm, 0.0, 0.0, 0.0};
            break;
        }
    }
    return g;
}

ScoredMargin RPOSuccessModel::score_gate(GateKind kind, std::size_t position, const std::string& label,
                                         const RequirementSample& sample, const RPORequirement& requirement,
                                         const Matrix6& covariance) const {
    ScoredMargin out;
    out.gradient = gradient(kind, sample, requirement);
    const Eigen::Map<const Eigen::Matrix<double, 6, 1>> g(out.gradient.data());
    const double m = sample.margins[position];
    // q = g^T C g is the linearised margin variance; a non-positive or non-finite q gives sigma 0.
    const double q = g.dot(covariance * g);
    const double sigma = (q > 0.0 && std::isfinite(q)) ? std::sqrt(q) : 0.0;
    double z = 0.0;
    double p = 0.0;
    if (sigma > 0.0) {
        z = m / sigma;
        // With sigma > 0, z is NaN only for a NaN margin, and that scores probability 0.
        p = std::isnan(z) ? 0.0 : standard_normal_cdf(z);
    } else {
        // With no spread the margin's sign decides outright: m = -0.2 gives z = -INF and p = 0,
        // while m = 0 gives z = +INF and p = 1.
        z = m >= 0.0 ? INF : -INF;
        p = m >= 0.0 ? 1.0 : 0.0;
    }
    out.record = {std::string(gate_name(kind)), label, sample.epoch, m, sigma, z, p};
    return out;
}

double RPOSuccessModel::margin_correlation(const ScoredMargin& a, const ScoredMargin& b) const {
    if (!(a.record.sigma > 0.0) || !(b.record.sigma > 0.0)) return 0.0;
    // The cross-covariance between the two epochs lets records at different samples correlate
    // through the dynamics.
    const Matrix6 c = get_covariance_at(a.record.epoch, b.record.epoch);
    const Eigen::Map<const Eigen::Matrix<double, 6, 1>> ga(a.gradient.data());
    const Eigen::Map<const Eigen::Matrix<double, 6, 1>> gb(b.gradient.data());
    // Correlation = ga^T C(a, b) gb / (sigma_a sigma_b).
    const double rho = ga.dot(c * gb) / (a.record.sigma * b.record.sigma);
    return std::isfinite(rho) ? std::clamp(rho, -1.0, 1.0) : 0.0;
}

RPOSuccess RPOSuccessModel::evaluate(const RelativeTrajectory& trajectory, const RPOConstraints& constraints,
                                     std::span<const RPORequirement> requirements) const {
    std::vector<ScoredMargin> pool;
    for (const RPORequirement& requirement : requirements) {
        const auto gates = enabled_gates(constraints, requirement.waypoint.has_value());
        // A requirement with no enabled gate adds nothing to the pool and so leaves the
        // probability untouched.
        if (gates.empty()) continue;
        const bool lighting = has_lighting_gate(gates);
        auto sample = [&](const Sampling& s, std::uint64_t u) {
            return sample_at(s.epoch(u), trajectory, *chief_, constraints, requirement, gates, lighting);
        };
        const auto sampling = Sampling::of(requirement, step_);
        const auto placed =
            sampling ? find_placement(
                           sampling->count(),
                           [&](std::uint64_t u) -> std::optional<double> {
                               const auto s = sample(*sampling, u);
                               if (!s) return std::nullopt;
                               return smallest_margin(*s, gates.size());
                           },
                           [&](std::uint64_t u) { return seconds_of(sampling->offset(u)); },
                           seconds_of(requirement.required_duration))
                     : std::nullopt;
        if (!placed) {
            // A requirement that cannot be placed fails closed through its first gate's record.
            pool.push_back(unsampled(gates.front(), requirement));
            continue;
        }
        const auto [f, g] = *placed;

        // Each gate's smallest margin inside the placement, the earliest on ties.
        std::map<std::uint64_t, RequirementSample> samples;
        // One pass over the placement keeps each gate's lowest margin but stores only the two end
        // samples, so memory does not grow with the window.
        std::vector<std::uint64_t> lowest(gates.size(), f);
        std::vector<double> lowest_margin(gates.size(), INF);
        for (std::uint64_t u = f; u <= g; ++u) {
            auto s = sample(*sampling, u);
            for (std::size_t k = 0; k < gates.size(); ++k) {
                // A strict comparison keeps the earliest sample on ties.
                if (s->margins[k] < lowest_margin[k]) {
                    lowest_margin[k] = s->margins[k];
                    lowest[k] = u;
                }
            }
            if (u == f || u == g) samples.emplace(u, *std::move(s));
        }
        std::map<std::uint64_t, Matrix6> covariances;
        for (std::size_t k = 0; k < gates.size(); ++k) {
            std::vector<std::uint64_t> candidates{lowest[k]};
            // Nine indices spread evenly over [f, g]: f = 10, g = 26 gives 10, 12, 14, ..., 26;
            // integer division may repeat indices on short windows, and the dedupe removes them.
            for (std::uint64_t j = 0; j <= 8; ++j) candidates.push_back(f + (j * (g - f)) / 8);
            std::ranges::sort(candidates);
            const auto [first, last] = std::ranges::unique(candidates);
            candidates.erase(first, last);
            std::vector<ScoredMargin> records;
            for (const std::uint64_t u : candidates) {
                auto it = samples.find(u);
                // Samples outside the cache are recomputed on demand and shared by later gates.
                if (it == samples.end()) it = samples.emplace(u, *sample(*sampling, u)).first;
                auto cov = covariances.find(u);
                // A covariance depends only on the epoch, so one matrix per sample index serves
                // every gate.
                if (cov == covariances.end())
                    cov = covariances.emplace(u, get_covariance_at(it->second.epoch, it->second.epoch)).first;
                records.push_back(score_gate(gates[k], k, requirement.label, it->second, requirement, cov->second));
            }
            sort_by_z(records);
            // The lowest z-score among a gate's candidates binds it; the others join only as
            // companions when their z is at most COMPANION_Z_LIMIT.
            records.front().binding = true;
            pool.push_back(records.front());
            for (std::size_t i = 1; i < records.size() && records[i].record.z_score <= COMPANION_Z_LIMIT; ++i)
                pool.push_back(records[i]);
        }
    }
    // Sorting by z lets decorrelation keep the weakest record of each correlated group.
    sort_by_z(pool);
    RPOSuccess out;
    out.probability = compose_success_probability(*this, decorrelate_margins(*this, pool));
    // Only binding records are reported; companions affect the probability alone.
    for (const ScoredMargin& m : pool)
        if (m.binding) out.gates.push_back(m.record);
    return out;
}

std::vector<ScoredMargin> decorrelate_margins(const RPOSuccessModel& model, std::span<const ScoredMargin> records) {
    std::vector<ScoredMargin> retained;
    for (const ScoredMargin& r : records) {
        // Each record is compared only with those already kept, so which one survives depends on
        // the order of the input.
        const bool redundant = std::ranges::any_of(retained, [&](const ScoredMargin& kept) {
            return model.margin_correlation(kept, r) > MARGIN_CORRELATION_LIMIT;
        });
        if (!redundant) retained.push_back(r);
    }
    return retained;
}

double compose_success_probability(const RPOSuccessModel& model, std::span<const ScoredMargin> records) {
    if (records.empty()) return 1.0;
    // The chain starts from the first record's own probability.
    double p = records[0].record.probability;
    for (std::size_t i = 1; i < records.size(); ++i) {
        double factor = 1.0;
        for (std::size_t j = 0; j < i; ++j) {
            const double pj = records[j].record.probability;
            // An earlier record with probability 0 leaves the conditional undefined, and the
            // product would be 0 anyway.
            if (pj <= 0.0) return 0.0;
            const double joint = bivariate_normal_cdf(records[j].record.z_score, records[i].record.z_score,
                                                      model.margin_correlation(records[j], records[i]));
            // joint / pj is P(record i passes given record j passes); the smallest over all
            // earlier j is taken as the factor, and a NaN value is skipped.
            const double c = std::clamp(joint / pj, 0.0, 1.0);
            if (!std::isnan(c)) factor = std::min(factor, c);
        }
        // Example: 0.9 for the first record and a factor of 0.95 for the second give 0.855.
        p *= factor;
    }
    return std::clamp(p, 0.0, 1.0);
}

}  // namespace tarvelo::propagation
