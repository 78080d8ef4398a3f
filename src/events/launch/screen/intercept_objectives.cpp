#include "events/launch/screen/intercept_objectives.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "common/constants.hpp"
#include "elements/geodetic_position.hpp"
#include "estimation/iod/lambert.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

constexpr double mu = constants::WGS84_MU;
constexpr std::uint64_t lambert_iterations = 100;
// The energy bound aims 50 km below the target's perigee: a transfer that cannot climb that
// high on the whole budget cannot reach the target anywhere on its orbit.
constexpr double perigee_margin = 50.0;  // km

// The Δv a departure point needs at least to climb to the target orbit's perigee floor; -inf
// when it is already above it, none when the target orbit is degenerate.
std::optional<double> energy_bound(double r_dep, double v_dep, const CartesianState& target) {
    const Eigen::Vector3d r = target.position.to_eigen();
    const Eigen::Vector3d v = target.velocity->to_eigen();
    const Eigen::Vector3d h = r.cross(v);
    if (r.norm() < 1e-10 || h.squaredNorm() < 1e-20) return std::nullopt;
    const Eigen::Vector3d e = v.cross(h) / mu - r / r.norm();
    const double r_floor = (h.squaredNorm() / mu) / (1.0 + e.norm()) - perigee_margin;
    if (r_dep >= r_floor) return -std::numeric_limits<double>::infinity();
    return std::sqrt(2.0 * mu * (1.0 / r_dep - 1.0 / r_floor)) - v_dep;
}

bool exceeds_budget(double r_dep, double v_dep, const CartesianState& target, double budget) {
    const auto bound = energy_bound(r_dep, v_dep, target);
    return bound && *bound > budget;
}

// Ground clearance of a pad's arc: the WGS-84 ellipsoid, a metre of tolerance (far above the
// pad's placement noise), and a search of 128 samples along each stretch of the arc lower than
// the equatorial radius.
constexpr double ground_equatorial_radius = elements::WGS84_EQUATORIAL_RADIUS;  // km
constexpr double ground_polar_radius = ground_equatorial_radius * (1.0 - elements::WGS84_FLATTENING);
constexpr double ground_tolerance = 1e-3;  // km
constexpr int ground_samples = 128;
constexpr double full_turn = 2.0 * std::numbers::pi;

// Height (km) of a point at `radius` along the unit direction whose z component is `sine`,
// above the ellipsoid point on the same geocentric ray.
double height_above_ellipsoid(double radius, double sine) {
    const double s2 = sine * sine;
    const double inverse_square = (1.0 - s2) / (ground_equatorial_radius * ground_equatorial_radius) +
                                  s2 / (ground_polar_radius * ground_polar_radius);
    return radius - 1.0 / std::sqrt(inverse_square);
}

ModifiedJulianDate epoch_after(const ModifiedJulianDate& epoch, double seconds) {
    return epoch.add_span(time::TimeSpan::from_seconds(seconds));
}

// The Δv of the cheaper Lambert branch (prograde on a tie) from `departure` to `target` that
// `admit` accepts, and the arrival velocity of that branch; none when no branch solves and is
// admitted.
template <typename Admit>
std::optional<std::pair<double, CartesianVector>> cheaper_branch(const CartesianState& departure,
                                                                 const Eigen::Vector3d& departure_velocity,
                                                                 const CartesianState& target, Admit admit) {
    std::optional<std::pair<double, CartesianVector>> best;
    for (const bool prograde : {true, false}) {
        const estimation::LambertIOD lambert{departure, target, mu, lambert_iterations, prograde};
        const auto solution = lambert.solve_core();
        if (!solution || !admit(*solution)) continue;
        const double dv = (solution->v1.to_eigen() - departure_velocity).norm();
        if (!best || dv < best->first) best.emplace(dv, solution->v2);
    }
    return best;
}

// Keeps `sample` when it is the first or strictly cheaper, so the earliest crossing wins ties.
void keep_cheaper(std::optional<InterceptCandidate>& best, const std::pair<double, CartesianVector>& branch,
                  double time_to_intercept, const ModifiedJulianDate& epoch) {
    if (best && !(branch.first < best->min_delta_v)) return;
    best = InterceptCandidate{branch.first, time_to_intercept, branch.second, epoch};
}

}  // namespace

bool arc_stays_above_ground(const elements::CartesianVector& departure,
                            const elements::CartesianVector& departure_velocity,
                            const elements::CartesianVector& arrival, double mu) {
    const Eigen::Vector3d r1 = departure.to_eigen();
    const Eigen::Vector3d v1 = departure_velocity.to_eigen();
    const Eigen::Vector3d h = r1.cross(v1);
    const double r1_norm = r1.norm();
    const double lowest_allowed = std::min(0.0, height_above_ellipsoid(r1_norm, r1.z() / r1_norm)) - ground_tolerance;
    // A radial arc: its lowest point is the departure when it climbs, the centre when it falls.
    if (h.squaredNorm() < 1e-20) return r1.dot(v1) >= 0.0;

    const Eigen::Vector3d normal = h.normalized();
    const Eigen::Vector3d e = v1.cross(h) / mu - r1 / r1_norm;
    const double ecc = e.norm();
    const double p = h.squaredNorm() / mu;
    // Perifocal axes; a circle has no periapsis, so its angles start at the departure.
    const Eigen::Vector3d axis_p = ecc > 1e-12 ? Eigen::Vector3d(e / ecc) : Eigen::Vector3d(r1 / r1_norm);
    const Eigen::Vector3d axis_q = normal.cross(axis_p);
    const auto anomaly_of = [&](const Eigen::Vector3d& r) {
        const double a = std::atan2(axis_q.dot(r), axis_p.dot(r));
        return a < 0.0 ? a + full_turn : a;
    };
    const double nu_1 = anomaly_of(r1);
    const Eigen::Vector3d r2 = arrival.to_eigen();
    double sweep = std::atan2(normal.dot(r1.cross(r2)), r1.dot(r2));
    if (sweep < 0.0) sweep += full_turn;
    const double nu_2 = nu_1 + sweep;

    // Above the equatorial radius every point clears the ellipsoid, so only the stretches nearer
    // than it to the centre are searched: around each periapsis, |nu - 2 pi k| < nu_low.
    double nu_low = std::numbers::pi;
    if (ecc > 1e-12) {
        const double c = (p / ground_equatorial_radius - 1.0) / ecc;
        if (c >= 1.0) return true;
        if (c > -1.0) nu_low = std::acos(c);
    } else if (p >= ground_equatorial_radius) {
        return true;
    }
    const auto height_at = [&](double nu) {
        const double radius = p / (1.0 + ecc * std::cos(nu));
        const double sine = std::cos(nu) * axis_p.z() + std::sin(nu) * axis_q.z();
        return height_above_ellipsoid(radius, sine);
    };
    for (int k = 0; k <= 2; ++k) {
        const double periapsis = full_turn * static_cast<double>(k);
        const double lo = std::max(nu_1, periapsis - nu_low);
        const double hi = std::min(nu_2, periapsis + nu_low);
        if (!(lo <= hi)) continue;
        if (lo <= periapsis && periapsis <= hi && height_at(periapsis) < lowest_allowed) return false;
        for (int i = 0; i <= ground_samples; ++i) {
            const double nu = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(ground_samples);
            if (height_at(nu) < lowest_allowed) return false;
        }
    }
    return true;
}

std::uint64_t direct_ascent_sample_count(double max_time_of_flight, double crossing_step) noexcept {
    const double n = std::floor(max_time_of_flight / crossing_step);
    if (!(n > 0.0)) return 0;
    if (n >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(n);
}

std::uint64_t co_orbital_sample_count(std::uint64_t max_revs, std::uint64_t samples_per_revolution) noexcept {
    std::uint64_t n = 0;
    if (__builtin_mul_overflow(max_revs, samples_per_revolution, &n)) return std::numeric_limits<std::uint64_t>::max();
    return n;
}

std::optional<CartesianState> TargetSampler::state_at(const ModifiedJulianDate& epoch) {
    const auto teme = frames::ReferenceFrame::TEME;
    if (bodies::ephemeris_covers(target_.ephemeris.get(), epoch, epoch)) {
        auto state = target_.get_state_at_epoch_shared(epoch, teme);
        return state ? std::optional(std::move(*state)) : std::nullopt;
    }
    if (!copy_) copy_.emplace(target_.clone_without_caches());
    auto state = copy_->get_state_at_epoch(epoch, teme);
    return state ? std::optional(std::move(*state)) : std::nullopt;
}

DirectAscentSearch direct_ascent_search(const CartesianVector& pad_position, const CartesianVector& pad_velocity,
                                        const ModifiedJulianDate& launch_epoch, const bodies::Satellite& target,
                                        double max_time_of_flight, double crossing_step, double budget) {
    const std::uint64_t n = direct_ascent_sample_count(max_time_of_flight, crossing_step);
    const CartesianState departure{launch_epoch, pad_position, std::nullopt, std::nullopt};
    const Eigen::Vector3d v_pad = pad_velocity.to_eigen();
    TargetSampler sampler(target);
    DirectAscentSearch search;
    bool bounded = false;
    for (std::uint64_t k = 1; k <= n; ++k) {
        const double t = static_cast<double>(k) * crossing_step;
        const ModifiedJulianDate epoch = epoch_after(launch_epoch, t);
        const auto state = sampler.state_at(epoch);
        if (!state) continue;
        if (!bounded) {
            bounded = true;
            if (state->velocity &&
                exceeds_budget(pad_position.to_eigen().norm(), v_pad.norm(), *state, budget))
                return search;
        }
        // An arc that dives below the ground and climbs out on the far side is only a conic
        // through two points: no interceptor flies it, however cheap it is.
        const auto above_ground = [&](const estimation::LambertSolution& arc) {
            const bool clear = arc_stays_above_ground(pad_position, arc.v1, state->position, mu);
            search.arcs_through_ground = search.arcs_through_ground || !clear;
            return clear;
        };
        if (const auto branch = cheaper_branch(departure, v_pad, *state, above_ground))
            keep_cheaper(search.best, *branch, t, epoch);
    }
    return search;
}

std::optional<InterceptCandidate> direct_ascent_min_delta_v(const CartesianVector& pad_position,
                                                            const CartesianVector& pad_velocity,
                                                            const ModifiedJulianDate& launch_epoch,
                                                            const bodies::Satellite& target,
                                                            double max_time_of_flight, double crossing_step,
                                                            double budget) {
    return direct_ascent_search(pad_position, pad_velocity, launch_epoch, target, max_time_of_flight, crossing_step,
                                budget)
        .best;
}

std::optional<InterceptCandidate> co_orbital_min_delta_v(const CartesianState& injection,
                                                         const ModifiedJulianDate& launch_epoch,
                                                         const bodies::Satellite& target, std::uint64_t max_revs,
                                                         std::uint64_t samples_per_revolution,
                                                         double max_time_of_flight, double budget) {
    if (!injection.velocity || max_revs == 0 || samples_per_revolution == 0) return std::nullopt;
    const auto since_liftoff = injection.epoch.sub(launch_epoch);
    if (!since_liftoff) return std::nullopt;
    const double t_inj = since_liftoff->in_seconds();
    const double remaining = max_time_of_flight - t_inj;
    if (!(remaining > 0.0)) return std::nullopt;

    const Eigen::Vector3d v_inj = injection.velocity->to_eigen();
    TargetSampler sampler(target);
    double period = remaining;
    if (const auto state = sampler.state_at(injection.epoch);
        state && state->velocity && state->position.to_eigen().norm() >= 1e-10) {
        if (exceeds_budget(injection.position.to_eigen().norm(), v_inj.norm(), *state, budget)) return std::nullopt;
        const double r = state->position.to_eigen().norm();
        const double energy = state->velocity->to_eigen().squaredNorm() / 2.0 - mu / r;
        const double a = -mu / (2.0 * energy);
        if (energy < -1e-12 && a > 0.0) period = 2.0 * std::numbers::pi * std::sqrt(a * a * a / mu);
    }
    if (!std::isfinite(period) || !(period > 0.0)) return std::nullopt;

    const CartesianState departure{injection.epoch, injection.position, std::nullopt, std::nullopt};
    const double step = period / static_cast<double>(samples_per_revolution);
    std::optional<InterceptCandidate> best;
    for (std::uint64_t o = 1; o <= max_revs; ++o) {
        for (std::uint64_t i = 1; i <= samples_per_revolution; ++i) {
            const double t = static_cast<double>((o - 1) * samples_per_revolution + i) * step;
            if (t > remaining) return best;
            const ModifiedJulianDate epoch = epoch_after(injection.epoch, t);
            const auto state = sampler.state_at(epoch);
            if (!state) continue;
            if (const auto branch = cheaper_branch(departure, v_inj, *state, [](const auto&) { return true; }))
                keep_cheaper(best, *branch, t_inj + t, epoch);
        }
    }
    return best;
}

}  // namespace tarvelo::events
