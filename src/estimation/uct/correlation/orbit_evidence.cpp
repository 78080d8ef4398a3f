/*
 * Carries hypothesis clouds to a common epoch by two-body motion, transforming each covariance
 * with a state transition matrix and adding J2 process noise. propagate_hypotheses does the work.
 * It propagates each usable state, builds the transition from a cached inverse equinoctial
 * Jacobian (or one computed on the spot), falls back to finite differences, then adds the noise.
 * tracklet_orbit_evidence builds that cache in cloud order and propagates to the cloud's own
 * epoch, so covariances pass unchanged, with a Cholesky check per result. propagate_cloud_pair
 * compares at the later epoch and reuses evidence for a side already there.
 */
#include "estimation/uct/correlation/orbit_evidence.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/Cholesky>
#include <Eigen/LU>

#include "common/constants.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "propagation/two_body.hpp"

namespace tarvelo::estimation {
namespace {

constexpr double J2_FACTOR = 0.001623940025329725;     // 1.5 J2, J2 = 0.00108262668355315
constexpr std::uint64_t KEPLER_ITERATIONS = 200;

std::array<double, 3> array_of(const Eigen::Vector3d& v) { return {v.x(), v.y(), v.z()}; }

std::optional<StateVector> propagate(const StateVector& x, double dt, double mu) {
    const auto moved = propagation::propagate_two_body(array_of(x.head<3>()), array_of(x.tail<3>()), dt, mu,
                                                       KEPLER_ITERATIONS);
    if (!moved) return std::nullopt;
    StateVector out;
    out << moved->position[0], moved->position[1], moved->position[2], moved->velocity[0], moved->velocity[1],
        moved->velocity[2];
    return out;
}

// Epoch, frame and other fields come from `like`; the acceleration is cleared because it belongs
// to the unpropagated state.
elements::CartesianState cartesian_of(const StateVector& x, const elements::CartesianState& like) {
    elements::CartesianState s = like;
    s.position = elements::CartesianVector::from_eigen(x.head<3>());
    s.velocity = elements::CartesianVector::from_eigen(x.tail<3>());
    s.acceleration.reset();
    return s;
}

// The inverse Jacobian and semi-major axis of a state, when the conversion and inversion exist.
JacobianCacheEntry jacobian_entry(const elements::CartesianState& state, double mu) {
    JacobianCacheEntry entry;
    const auto j = elements::cartesian_to_equinoctial_with_jacobian(state, mu);
    if (!j) return entry;
    const Eigen::FullPivLU<StateCovariance> lu(j->jacobian);
    // A singular Jacobian leaves the entry unusable, and the caller then falls back to finite
    // differences.
    if (!lu.isInvertible()) return entry;
    entry.inverse_jacobian = lu.inverse();
    entry.usable = entry.inverse_jacobian.allFinite();
    entry.semi_major_axis = j->semi_major_axis;
    return entry;
}

// Forward differences of the two-body flow, or nothing when a perturbed state cannot be propagated.
std::optional<StateCovariance> finite_difference_stm(const StateVector& x0, const StateVector& nominal, double dt,
                                                     double mu) {
    // Steps are relative to the state's size, with floors of 1 m and 1 mm/s. For r = 7000 km, 1e-7
    // r = 7e-4 km, so dr = 1e-3 km; for v = 7.5 km/s, dv = 1e-6 km/s.
    const double dr = std::max(1e-7 * x0.head<3>().norm(), 1e-3);
    const double dv = std::max(1e-7 * x0.tail<3>().norm(), 1e-6);
    StateCovariance phi;
    for (int k = 0; k < 6; ++k) {
        StateVector perturbed = x0;
        const double delta = k < 3 ? dr : dv;
        perturbed[k] += delta;
        const auto moved = propagate(perturbed, dt, mu);
        if (!moved) return std::nullopt;
        // Column k is the change in the propagated state per unit change of component k, taken
        // against the propagated unperturbed state.
        phi.col(k) = (*moved - nominal) / delta;
    }
    return phi;
}

// The powers of the propagation interval the J2 noise needs, the same for every member of a cloud.
struct NoiseInterval {
    // Computed once per cloud, since every hypothesis shares the interval.
    double dt, dt4, dt3;  // dt [s], dt^4, |dt|^3
    explicit NoiseInterval(double seconds)
        : dt(seconds), dt4(std::pow(seconds, 4)), dt3(std::pow(std::abs(seconds), 3)) {}
};

// Unmodelled J2 as white acceleration noise of the J2 magnitude at the propagated position.
void add_j2_noise(StateCovariance& p, const StateVector& x, const NoiseInterval& interval, double mu) {
    const double r = x.head<3>().norm();
    // A non-finite position, a bad mu, or a radius below the Earth's (NaN included) leaves p as it
    // is.
    if (!x.head<3>().allFinite() || !(std::isfinite(mu) && mu > 0.0) || !(r >= constants::WGS84_RADIUS)) return;
    const double s = x.z() / r;
    // s is the sine of the geocentric latitude. The root is 1 at the equator (s = 0) and 2 at the
    // pole (s = 1), so the J2 acceleration there is twice the equatorial value at the same radius.
    const double a = J2_FACTOR * mu * constants::WGS84_RADIUS * constants::WGS84_RADIUS / std::pow(r, 4) *
                     std::sqrt((1.0 - s * s) * std::pow(5.0 * s * s - 1.0, 2) + s * s * std::pow(5.0 * s * s - 3.0, 2));
    const double dt = interval.dt;
    // Each axis gets the covariance of a constant acceleration held for dt. The |dt| in the cross
    // term keeps it positive when propagating backwards, and each 2 x 2 block is positive
    // semidefinite with zero determinant.
    const double pos = a * a * interval.dt4 / 4.0, cross = a * a * interval.dt3 / 2.0, vel = a * a * dt * dt;
    if (!std::isfinite(pos) || !std::isfinite(cross) || !std::isfinite(vel)) return;
    for (int k = 0; k < 3; ++k) {
        p(k, k) += pos;
        p(k, k + 3) += cross;
        p(k + 3, k) += cross;
        p(k + 3, k + 3) += vel;
    }
}

}  // namespace

std::vector<PropagatedHypothesis> propagate_hypotheses(const HypothesisCloud& cloud,
                                                       const std::vector<JacobianCacheEntry>* jacobian_cache,
                                                       const time::ModifiedJulianDate& reference_epoch, double mu) {
    std::vector<PropagatedHypothesis> out;
    const auto difference = reference_epoch.sub(cloud.epoch);
    if (!difference) return out;  // epochs the time tables cannot relate: nothing can be propagated
    const double dt = difference->in_seconds();
    const NoiseInterval interval(dt);
    out.reserve(cloud.hypotheses.size());
    for (std::size_t i = 0; i < cloud.hypotheses.size(); ++i) {
        const Hypothesis& h = cloud.hypotheses[i];
        // Skipped hypotheses shift the output's indices, so the cache is read by the cloud index
        // i, not by the output's.
        if (!h.state.velocity) continue;
        StateVector x0;
        x0 << h.state.position.to_eigen(), h.state.velocity->to_eigen();
        const auto x = propagate(x0, dt, mu);
        if (!x) continue;
        const auto& m = h.covariance.matrix;
        if (!elements::is_inertial(h.covariance.covariance_type) || m.rows() < 6 || m.cols() < 6) continue;
        StateCovariance p = m.topLeftCorner<6, 6>();
        // At zero interval the covariance passes untransformed and gets no noise; this is the case
        // tracklet_orbit_evidence builds.
        if (dt != 0.0) {
            std::optional<StateCovariance> phi;
            JacobianCacheEntry entry;  // past the cache's end: unusable, so finite differences
            // Without a cache the inversion is done afresh for each hypothesis on every call.
            if (!jacobian_cache)
                entry = jacobian_entry(h.state, mu);
            else if (i < jacobian_cache->size())
                entry = (*jacobian_cache)[i];
            if (entry.usable)
                phi = elements::two_body_equinoctial_stm_jacobian(cartesian_of(*x, h.state), entry.inverse_jacobian,
                                                                  entry.semi_major_axis, dt, mu);
            if (!phi || !phi->allFinite()) phi = finite_difference_stm(x0, *x, dt, mu);
            // When every transition fails, p stays the initial covariance but still receives the
            // J2 noise.
            if (phi) p = *phi * p * phi->transpose();
            add_j2_noise(p, *x, interval, mu);
        }
        out.push_back({*x, p, h.weight, h.state.reference_frame});
    }
    return out;
}

time::ModifiedJulianDate pair_reference_epoch(const HypothesisCloud& a, const HypothesisCloud& b) {
    const auto a_after_b = a.epoch.sub(b.epoch);
    // Epochs that cannot be related also give b's epoch.
    return a_after_b && a_after_b->in_seconds() > 0.0 ? a.epoch : b.epoch;
}

const OrbitEvidence* evidence_at(const HypothesisCloud& cloud, const OrbitEvidence* evidence,
                                 const time::ModifiedJulianDate& epoch) {
    const auto offset = epoch.sub(cloud.epoch);
    // Only an exactly zero offset counts; any difference forces propagation.
    return evidence && offset && offset->in_seconds() == 0.0 ? evidence : nullptr;
}

PropagatedPair propagate_cloud_pair(const HypothesisCloud& a, const OrbitEvidence* evidence_a,
                                    const HypothesisCloud& b, const OrbitEvidence* evidence_b, double mu) {
    PropagatedPair pair;
    pair.reference_epoch = pair_reference_epoch(a, b);
    const auto side = [&](const HypothesisCloud& cloud, const OrbitEvidence* evidence,
                          std::vector<PropagatedHypothesis>& hypotheses,
                          std::optional<std::vector<CovarianceCheck>>& checks) {
        if (const auto* there = evidence_at(cloud, evidence, pair.reference_epoch)) {
            hypotheses = there->hypotheses;
            checks = there->covariance_checks;
            return;
        }
        // The cache still applies here because its Jacobians belong to the states at the cloud's
        // own epoch, where propagation starts.
        hypotheses = propagate_hypotheses(cloud, evidence ? &evidence->jacobian_cache : nullptr, pair.reference_epoch,
                                          mu);
    };
    side(a, evidence_a, pair.first, pair.first_checks);
    side(b, evidence_b, pair.second, pair.second_checks);
    return pair;
}

OrbitEvidence tracklet_orbit_evidence(const HypothesisCloud& cloud, double mu) {
    OrbitEvidence evidence;
    evidence.jacobian_cache.reserve(cloud.hypotheses.size());
    // One entry per hypothesis, even those without velocity, so that entry i matches cloud
    // hypothesis i.
    for (const auto& h : cloud.hypotheses) evidence.jacobian_cache.push_back(jacobian_entry(h.state, mu));
    // The interval is zero, so the cache is not read here; it is kept for later pair propagation.
    evidence.hypotheses = propagate_hypotheses(cloud, &evidence.jacobian_cache, cloud.epoch, mu);
    evidence.covariance_checks.reserve(evidence.hypotheses.size());
    for (const auto& h : evidence.hypotheses) evidence.covariance_checks.push_back(covariance_check(h.covariance));
    return evidence;
}

CovarianceCheck covariance_check(const StateCovariance& covariance) {
    CovarianceCheck check;
    check.trace = covariance.trace();
    if (!(std::isfinite(check.trace) && check.trace > 0.0)) return check;
    // Symmetrised because LLT reads only one triangle, so an asymmetric input would be judged on
    // half its entries.
    const StateCovariance symmetric = (covariance + covariance.transpose()) / 2.0;
    check.factorable = Eigen::LLT<StateCovariance>(symmetric).info() == Eigen::Success;
    return check;
}

}  // namespace tarvelo::estimation
