/*
 * Solves a guided ascent by shooting. It picks a launch azimuth from two candidates and then runs
 * Newton iterations on azimuth, kick angle and cutoff time until the injection orbit's node,
 * flight-path angle and speed match the target. Each residual evaluation flies a whole ascent to
 * injection from one shared pad state. The Jacobian comes from one-sided differences, and each
 * step is damped by a halving line search. A converged solution is flown again with every sample
 * kept and the solve statistics attached; otherwise the failure is sorted into a speed shortfall
 * or a stall.
 */
#include "events/launch/ascent_profile/guided_ascent.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/Dense>

#include "common/float_text.hpp"

namespace tarvelo::events {
namespace {

using GuidedKind = GuidedAscentError::Kind;
using Residual = std::array<double, 3>;

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;
// Floor of every cutoff tried. checked_steering raises smaller or NaN cutoffs to it, and the solve
// uses it as the lower bound of the cutoff.
constexpr double MIN_CUTOFF = 0.01;   // s
constexpr double NODE_FLOOR = 1e-9;   // km^2/s: below it the orbit plane has no node line
constexpr double TOLERANCE = 1e-6;    // residual norm of a converged solve
constexpr std::uint64_t MAX_ITERATIONS = 60;
constexpr int LINE_SEARCH_TRIALS = 12;
constexpr double ANGLE_STEP = 1e-5;   // rad, Jacobian step and distance kept from the kick limits
constexpr double CUTOFF_STEP = 0.01;  // s, Jacobian step of the cutoff
constexpr double NOMINAL_KICK = 0.4;  // rad

GuidedAscentError ascent_failure(AscentError e) { return {GuidedKind::AscentEvaluation, std::move(e)}; }

// Reduces x to (-pi, pi]. fmod keeps the sign of x, so 3.5 gives 3.5 - 2 pi ≈ -2.78 and -3.5 gives
// ≈ 2.78.
double wrap_pi(double x) {
    double d = std::fmod(x, TWO_PI);
    if (d <= -PI) d += TWO_PI;
    if (d > PI) d -= TWO_PI;
    return d;
}

// fmod lies in (-2 pi, 2 pi), so one added 2 pi brings a negative result into [0, 2 pi). For
// example, -1 becomes ≈ 5.28.
double wrap_two_pi(double x) {
    double d = std::fmod(x, TWO_PI);
    return d < 0.0 ? d + TWO_PI : d;
}

// The node of the injection orbit (rad in [0, 2 pi), 0 for an equatorial plane).
double node_of(const Eigen::Vector3d& h) {
    if (std::hypot(h.x(), h.y()) <= NODE_FLOOR) return 0.0;
    // The ascending node points along z × h = (-h.y, h.x, 0), hence atan2(h.x, -h.y). For example,
    // h = (0, -1, 1) gives 0.
    return wrap_two_pi(std::atan2(h.x(), -h.y()));
}


// The shared argument checks: a NaN kick angle and a bad threshold fail; the kick is clamped;
// a cutoff is raised to at least 0.01 s and must not be infinite.
std::expected<GravityTurnSteering, GuidedAscentError> checked_steering(const GuidedAscentConfig& config, double kick,
                                                                       std::optional<double> cutoff) {
    // Only NaN is refused here; an infinite kick is clamped to 0 or pi/2 like any other
    // out-of-range value.
    if (std::isnan(kick)) return std::unexpected(ascent_failure({AscentError::Kind::InvalidKickAngle, kick}));
    kick = std::clamp(kick, 0.0, PI / 2.0);
    const double threshold = config.trigger.threshold;
    if (!(std::isfinite(threshold) && threshold >= 0.0))
        return std::unexpected(ascent_failure({AscentError::Kind::InvalidKickThreshold, threshold}));
    GravityTurnSteering s{config.trigger, std::nullopt, kick};
    if (cutoff) {
        // A NaN cutoff falls to the floor instead of failing. std::max keeps +inf, which the next
        // line refuses.
        const double c = std::isnan(*cutoff) ? MIN_CUTOFF : std::max(*cutoff, MIN_CUTOFF);
        if (std::isinf(c)) return std::unexpected(ascent_failure({AscentError::Kind::InvalidCutoff, c}));
        s.cutoff = c;
    }
    return s;
}

// Flies the uncoasted ascent with the step set by the priority and wraps any AscentError as
// AscentEvaluation.
std::expected<InjectionPoint, GuidedAscentError> inject(const GuidedAscentConfig& config,
                                                        const GuidedAscentContext& ctx, double azimuth,
                                                        const GravityTurnSteering& steering) {
    auto flown = AscentProfile::fly_to_injection(*ctx.vehicle, *ctx.site, ctx.launch_epoch, steering, ctx.pad,
                                                 azimuth, ascent_step(config.priority));
    if (!flown) return std::unexpected(ascent_failure(std::move(flown.error())));
    return std::move(*flown);
}

double norm(const Residual& r) { return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]); }

// The azimuth brought into the corridor: clamped for a corridor that does not wrap; for one
// through north reduced into [0, 2 pi) and moved to the nearer edge when outside (ties to max).
double azimuth_in_range(const bodies::LaunchSite& site, double psi) {
    const double lo = site.corridor_min, hi = site.corridor_max;
    if (lo <= hi) return std::clamp(psi, lo, hi);
    psi = wrap_two_pi(psi);
    if (site.contains_azimuth(psi)) return psi;
    // Both distances run the same way around the circle. With corridor [5.5, 0.5] and psi = 4, lo
    // is 1.5 away and hi is 3.5 away, so lo is returned.
    return wrap_two_pi(lo - psi) < wrap_two_pi(psi - hi) ? lo : hi;
}

}  // namespace

std::string GuidedAscentError::message() const {
    switch (kind) {
        case GuidedKind::AscentEvaluation: return "ascent evaluation failed during the shooting solve: " + ascent.message();
        case GuidedKind::InclinationBelowLatitude:
            return "target inclination " + text::plain(a) + " rad is below the site latitude " + text::plain(b) +
                   " rad; the plane is unreachable from a direct launch";
        case GuidedKind::InclinationAboveRetrogradeCeiling:
            return "target inclination " + text::plain(a) + " rad is above the retrograde ceiling for site latitude " +
                   text::plain(b) +
                   " rad (maximum reachable π − latitude); the plane is unreachable from a direct launch";
        case GuidedKind::RequiredAzimuthOutsideCorridor:
            return "the launch azimuth " + text::plain(a) +
                   " rad needed to reach the target inclination is outside the site corridor [" + text::plain(b) +
                   ", " + text::plain(c) + "] rad";
        case GuidedKind::InjectionSpeedOverBudget:
            return "target injection speed " + text::plain(a) + " km/s exceeds the vehicle's best achievable " +
                   text::plain(b) + " km/s (over budget)";
        case GuidedKind::ShootingDidNotConverge:
            return "shooting corrector did not converge in " + std::to_string(iterations) +
                   " iterations (residual norm " + text::plain(a) + ")";
    }
    // Reached only for a kind outside the enumerators, which yields an empty message.
    return {};
}

std::expected<Residual, GuidedAscentError> shooting_plane_residual(const GuidedAscentConfig& config,
                                                                   const GuidedAscentContext& ctx, double azimuth,
                                                                   double kick, double cutoff) {
    auto steering = checked_steering(config, kick, cutoff);
    if (!steering) return std::unexpected(steering.error());
    auto injection = inject(config, ctx, azimuth, *steering);
    if (!injection) return std::unexpected(injection.error());
    const Eigen::Vector3d r = injection->state.position.to_eigen();
    const Eigen::Vector3d v = injection->state.velocity->to_eigen();
    // Gives the flight-path angle above the local horizontal. The clamp keeps rounding just past
    // ±1 out of asin.
    const double gamma = std::asin(std::clamp(r.dot(v) / (r.norm() * v.norm()), -1.0, 1.0));
    // The components mix rad and km/s without weights, so the one tolerance on the norm applies to
    // angles and speed alike.
    return Residual{wrap_pi(node_of(r.cross(v)) - ctx.target.raan), gamma - ctx.target.flight_path_angle,
                    v.norm() - ctx.target.injection_speed};
}

// Measures the best reach by flying the final azimuth and kick with no cutoff, which burns to
// depletion. Only a target above that reach by more than speed_tolerance reports an over-budget
// error. Any failure of this extra flight, or a shortfall within tolerance, returns the stall with
// its iteration count and residual.
GuidedAscentError diagnose_shooting_failure(const GuidedAscentConfig& config, const GuidedAscentContext& ctx,
                                            std::uint64_t iterations, double azimuth, double kick,
                                            double residual_norm) {
    GuidedAscentError stalled{GuidedKind::ShootingDidNotConverge};
    stalled.a = residual_norm;
    stalled.iterations = iterations;
    auto steering = checked_steering(config, kick, std::nullopt);
    if (!steering) return stalled;
    auto injection = inject(config, ctx, azimuth, *steering);
    if (!injection) return stalled;
    const double reached = injection->state.velocity->magnitude();
    // The negated test also sends a NaN speed to the stall.
    if (!(ctx.target.injection_speed > reached + config.speed_tolerance)) return stalled;
    GuidedAscentError over{GuidedKind::InjectionSpeedOverBudget};
    over.a = ctx.target.injection_speed;
    over.b = reached;
    return over;
}

// Reflies the solution without coasts and with keep set, so every step becomes a sample, then
// records the iteration count and residual norm in shooting.
std::expected<AscentProfile, GuidedAscentError> fly_guided(const GuidedAscentConfig& config,
                                                           const GuidedAscentContext& ctx, double azimuth, double kick,
                                                           double cutoff, std::uint64_t iterations,
                                                           double residual_norm) {
    auto steering = checked_steering(config, kick, cutoff);
    if (!steering) return std::unexpected(steering.error());
    auto flown = AscentProfile::fly_program(*ctx.vehicle, *ctx.site, ctx.launch_epoch, {}, azimuth,
                                            ascent_step(config.priority), *steering, ctx.pad, true);
    if (!flown) return std::unexpected(ascent_failure(std::move(flown.error())));
    flown->shooting = std::pair{iterations, residual_norm};
    return std::move(*flown);
}

std::expected<AscentProfile, GuidedAscentError> solve_guided_ascent(const LaunchVehicle& vehicle,
                                                                    const bodies::LaunchSite& site,
                                                                    const time::ModifiedJulianDate& launch_epoch,
                                                                    const InjectionTarget& target, double candidate_a1,
                                                                    double candidate_a2, PerformancePriority priority) {
    // Computed once and passed as the liftoff of every flight below, so all trial ascents start
    // from the same state.
    auto pad = AscentProfile::pad_state(site, launch_epoch);
    if (!pad) return std::unexpected(ascent_failure(std::move(pad.error())));
    const GuidedAscentConfig config{{KickTrigger::Kind::Altitude, 2000.0}, TOLERANCE, priority};
    const GuidedAscentContext ctx{std::move(*pad), launch_epoch, &vehicle, &site, target};

    const auto usable = [&](double a) { return std::isfinite(a) && site.contains_azimuth(a); };
    // When neither candidate is usable, the error reports candidate_a1 alone together with the
    // corridor edges.
    if (!usable(candidate_a1) && !usable(candidate_a2)) {
        GuidedAscentError e{GuidedKind::RequiredAzimuthOutsideCorridor};
        e.a = candidate_a1;
        e.b = site.corridor_min;
        e.c = site.corridor_max;
        return std::unexpected(e);
    }
    const GravityTurnSteering nominal{config.trigger, std::nullopt, NOMINAL_KICK};
    const auto node_error = [&](const InjectionPoint& p) {
        return wrap_pi(node_of(p.state.position.to_eigen().cross(p.state.velocity->to_eigen())) - target.raan);
    };
    // Prefers candidate_a1. When both candidates are usable, each is flown with the nominal 0.4
    // rad kick to depletion, and the one whose node lands nearer the target raan is kept; a tie
    // keeps candidate_a1.
    double azimuth = usable(candidate_a1) ? candidate_a1 : candidate_a2;
    auto chosen = inject(config, ctx, azimuth, nominal);
    if (!chosen) return std::unexpected(chosen.error());
    if (azimuth == candidate_a1 && usable(candidate_a2)) {
        auto other = inject(config, ctx, candidate_a2, nominal);
        if (!other) return std::unexpected(other.error());
        if (std::fabs(node_error(*other)) < std::fabs(node_error(*chosen))) {
            azimuth = candidate_a2;
            chosen = std::move(other);
        }
    }
    // The uncut flight's duration T is both the upper bound and the starting value of the cutoff.
    // A failed epoch subtraction gives NaN, which the negated test below refuses.
    auto span = chosen->state.epoch.sub(launch_epoch);
    const double flight_time = span ? span->in_seconds() : std::numeric_limits<double>::quiet_NaN();
    // An empty cutoff range [0.01 s, T] leaves nothing to solve over.
    if (!(flight_time >= MIN_CUTOFF))
        return std::unexpected(ascent_failure({AscentError::Kind::InvalidCutoff, flight_time}));

    const bool wraps = site.corridor_min > site.corridor_max;
    // A corridor through north gets infinite bounds, so its azimuth difference step is never
    // flipped and its clamp is a no-op; azimuth_in_range does the wrapping for line-search trials.
    const double psi_max = wraps ? HUGE_VAL : site.corridor_max;
    const double psi_min = wraps ? -HUGE_VAL : site.corridor_min;
    // The kick stays ANGLE_STEP away from 0 and pi/2, so a difference probe of one ANGLE_STEP
    // never leaves [0, pi/2].
    const std::array<double, 3> lower{psi_min, ANGLE_STEP, MIN_CUTOFF};
    const std::array<double, 3> upper{psi_max, PI / 2.0 - ANGLE_STEP, flight_time};
    const std::array<double, 3> steps{ANGLE_STEP, ANGLE_STEP, CUTOFF_STEP};
    const auto residual = [&](const std::array<double, 3>& x) {
        return shooting_plane_residual(config, ctx, x[0], x[1], x[2]);
    };
    const auto in_range = [&](std::array<double, 3> x) {
        x[0] = azimuth_in_range(site, x[0]);
        x[1] = std::clamp(x[1], lower[1], upper[1]);
        x[2] = std::clamp(x[2], lower[2], upper[2]);
        return x;
    };

    std::array<double, 3> x{azimuth_in_range(site, azimuth), NOMINAL_KICK, flight_time};
    auto r = residual(x);
    if (!r) return std::unexpected(r.error());
    std::uint64_t k = 0;
    bool converged = false;
    while (true) {
        if (norm(*r) < TOLERANCE) {
            converged = true;
            break;
        }
        Eigen::Matrix3d jacobian = Eigen::Matrix3d::Zero();
        for (int j = 0; j < 3; ++j) {
            std::array<double, 3> xp = x;
            // Steps forward unless that would pass the upper bound, then backward. For example, a
            // cutoff sitting at T is probed at T - 0.01 s.
            const double step = x[j] + steps[j] > upper[j] ? -steps[j] : steps[j];
            xp[j] = std::clamp(x[j] + step, lower[j], upper[j]);
            const double delta = xp[j] - x[j];
            // A probe that clamping shrinks to nothing leaves its column zero, which makes the
            // determinant zero and stops the solve just below.
            if (!(std::fabs(delta) > 1e-13)) continue;
            auto rp = residual(xp);
            if (!rp) return std::unexpected(rp.error());
            for (int i = 0; i < 3; ++i) jacobian(i, j) = ((*rp)[i] - (*r)[i]) / delta;
        }
        // A singular or NaN Jacobian ends the iterations unconverged; the negated test catches
        // NaN.
        if (!(std::fabs(jacobian.determinant()) >= 1e-30)) break;
        // The Newton step solves J dx = -r.
        const Eigen::Vector3d dx = jacobian.partialPivLu().solve(-Eigen::Vector3d((*r)[0], (*r)[1], (*r)[2]));
        double lambda = 1.0;
        bool accepted = false;
        // Tries the full step and then halves it, up to 12 trials (down to lambda = 1/2048). Each
        // trial is pulled back into range, and the first one with a strictly smaller residual norm
        // is taken.
        for (int trial = 0; trial < LINE_SEARCH_TRIALS; ++trial, lambda /= 2.0) {
            const auto xt = in_range({x[0] + lambda * dx[0], x[1] + lambda * dx[1], x[2] + lambda * dx[2]});
            auto rt = residual(xt);
            if (!rt) return std::unexpected(rt.error());
            if (norm(*rt) < norm(*r)) {
                x = xt;
                r = std::move(rt);
                accepted = true;
                break;
            }
        }
        // No trial reduced the residual, so the solve stops with converged still false.
        if (!accepted) break;
        // k counts accepted steps only. At the 60th the last residual decides convergence.
        if (++k == MAX_ITERATIONS) {
            converged = norm(*r) < TOLERANCE;
            break;
        }
    }
    if (!converged) return std::unexpected(diagnose_shooting_failure(config, ctx, k, x[0], x[1], norm(*r)));
    return fly_guided(config, ctx, x[0], x[1], x[2], k, norm(*r));
}

}  // namespace tarvelo::events
