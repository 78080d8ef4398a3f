/*
 * Refines and verifies a middle-epoch state for three sightings. fitted_to_sightings runs each
 * seed through newton, a damped Gauss-Newton loop on nine residuals of predicted minus observed
 * unit directions, and ranks the results. checked_against_sightings flies the chosen state to each
 * epoch and accepts it only if every angular miss is within that sighting's tolerance_of.
 */
#include "estimation/iod/sighting_fit.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <Eigen/QR>
#include <fmt/format.h>

#include "estimation/iod/range_iteration.hpp"
#include "estimation/iod/universal_variables.hpp"

namespace tarvelo::estimation {
namespace {

using Eigen::Vector3d;
using Vector6d = Eigen::Matrix<double, 6, 1>;
using Vector9d = Eigen::Matrix<double, 9, 1>;
using Matrix96d = Eigen::Matrix<double, 9, 6>;

struct Sighting {
    Vector3d los, site;
    double dt;  // from the middle epoch [s]
};

// Each sighting's offset from the middle epoch [s].
std::expected<std::array<double, 3>, std::string> sighting_offsets(
    const std::array<AnglesOnlyObservation, 3>& observations) {
    const auto offsets = outer_offsets(observations);
    if (!offsets) return std::unexpected(offsets.error());
    return std::array<double, 3>{offsets->first, 0.0, offsets->second};
}

// Each predicted unit direction minus its observed line of sight (about the angle between them
// when it is small, and never zero for a point behind the observer), or nothing when the arc
// cannot be flown.
std::optional<Vector9d> residual(const Vector6d& x, const std::array<Sighting, 3>& sightings, double mu) {
    const Vector3d r = x.head<3>(), v = x.tail<3>();
    Vector9d out;
    for (int k = 0; k < 3; ++k) {
        const auto& s = sightings[k];
        Vector3d p = r;
        // The middle sighting (dt = 0) uses r directly, with no Kepler solve.
        if (s.dt != 0.0) {
            const auto fg = lagrange_f_g(r, v, s.dt, mu);
            if (!fg) return std::nullopt;
            p = fg->first * r + fg->second * v;
        }
        // The difference of two unit vectors has length 2 sin(angle/2), which is about the angle
        // when the angle is small.
        out.segment<3>(3 * k) = (p - s.site).normalized() - s.los;
    }
    if (!out.allFinite()) return std::nullopt;
    return out;
}

// Gauss-Newton on residual(x) = 0, with the step halved until the residual shrinks.
Vector6d newton(Vector6d x, const std::array<Sighting, 3>& sightings, double mu) {
    auto res = residual(x, sightings, mu);
    if (!res) return x;
    double cost = res->squaredNorm();
    // Stops after 30 passes, or once the residual norm falls below about 1e-14.
    for (int pass = 0; pass < 30 && cost > 1e-28; ++pass) {
        Matrix96d jacobian;
        for (int j = 0; j < 6; ++j) {
            // Central differences use a step relative to the size of the position or the velocity
            // part, so the km columns and the km/s columns are scaled alike.
            const double h = 1e-6 * (j < 3 ? x.head<3>().norm() : x.tail<3>().norm());
            Vector6d up = x, down = x;
            up(j) += h;
            down(j) -= h;
            const auto r_up = residual(up, sightings, mu), r_down = residual(down, sightings, mu);
            if (!r_up || !r_down) return x;
            jacobian.col(j) = (*r_up - *r_down) / (2.0 * h);
        }
        // The 9x6 system is solved in the least-squares sense by column-pivoted QR.
        const Vector6d step = jacobian.colPivHouseholderQr().solve(-*res);
        if (!step.allFinite()) return x;
        bool improved = false;
        // Tries scales 1, 1/2, ... down to 2^-19 (20 trials) and takes the first that lowers the
        // cost; if none does, the outer loop ends.
        for (double scale = 1.0; scale > 1e-6 && !improved; scale /= 2.0) {
            const Vector6d trial = x + scale * step;
            const auto r_trial = residual(trial, sightings, mu);
            if (r_trial && r_trial->squaredNorm() < cost) {
                x = trial;
                res = r_trial;
                cost = r_trial->squaredNorm();
                improved = true;
            }
        }
        if (!improved) break;
    }
    return x;
}

}  // namespace

double tolerance_of(const AnglesOnlyObservation& sighting) {
    const auto sigma = sighting.angular_noise;
    // A missing or non-positive noise falls back to sighting_tolerance. Example: sigma = 1e-6 rad
    // gives min(1e-5, 3e-6) = 3e-6 rad.
    if (!sigma || !(*sigma > 0.0)) return sighting_tolerance;
    return std::min(sighting_tolerance, sighting_noise_sigmas * *sigma);
}

MiddleState fitted_to_sightings(std::span<const MiddleState> seeds,
                                const std::array<AnglesOnlyObservation, 3>& observations, double mu) {
    const auto offsets = sighting_offsets(observations);
    // On an epoch conversion failure the first seed is returned unrefined, and
    // checked_against_sightings, which reads the same offsets, reports the error.
    if (!offsets) return seeds.front();
    std::array<Sighting, 3> sightings;
    for (int k = 0; k < 3; ++k)
        sightings[k] = {observations[k].line_of_sight(), observations[k].observer(), (*offsets)[k]};
    // Three lines of sight can be met by more than one orbit: a bound one above the Earth ranks
    // first, then any that meets them, then the closest miss.
    std::optional<MiddleState> best;
    double best_rank = INFINITY;
    const double tolerance = std::min({tolerance_of(observations[0]), tolerance_of(observations[1]),
                                       tolerance_of(observations[2])});
    for (const auto& seed : seeds) {
        Vector6d x;
        x << seed.first, seed.second;
        x = newton(x, sightings, mu);
        const auto res = residual(x, sightings, mu);
        const Vector3d r = x.head<3>(), v = x.tail<3>();
        // The miss is the norm of all nine residual components, compared with an angle tolerance;
        // a refined arc that cannot be flown ranks at infinity.
        const double miss = res ? res->norm() : INFINITY;
        // Rank -2 (meets the sightings, bound, above the Earth) beats -1 (meets only), which beats
        // any positive miss; strict < keeps the earliest seed among equals.
        const double rank = miss < tolerance ? (plausible_seed(r, v, mu) ? -2.0 : -1.0) : miss;
        if (!best || rank < best_rank) {
            best = MiddleState{r, v};
            best_rank = rank;
        }
        if (rank == -2.0) break;
    }
    return *best;
}

std::expected<elements::CartesianState, std::string> checked_against_sightings(
    std::string_view method, const MiddleState& state, const std::array<AnglesOnlyObservation, 3>& observations,
    double mu) {
    const auto offsets = sighting_offsets(observations);
    if (!offsets) return std::unexpected(offsets.error());
    const auto& [r2, v2] = state;
    double worst = 0.0, worst_dt = 0.0, worst_share = 0.0, worst_tolerance = sighting_tolerance;
    for (int k = 0; k < 3; ++k) {
        const double dt = (*offsets)[k];
        // dt = 0 uses r2 itself, so the middle sighting needs no propagation.
        const auto p = dt == 0.0 ? std::expected<Vector3d, std::string>(r2) : two_body_position(r2, v2, dt, mu);
        if (!p || !p->allFinite() || !v2.allFinite())
            return std::unexpected(fmt::format(
                "{} result is not a valid orbit: Kepler propagation to the endpoint epoch (Δt = {:.1f} s) diverged",
                method, dt));
        const Vector3d seen = *p - observations[k].observer();
        const Vector3d los = observations[k].line_of_sight();
        // atan2 of |seen x los| and seen . los gives the angle without normalising seen and stays
        // accurate for tiny angles.
        const double angle = std::atan2(seen.cross(los).norm(), seen.dot(los));
        const double tolerance = tolerance_of(observations[k]);
        // Written as !(<=) so that a NaN share also replaces the worst; equal shares keep the
        // earlier sighting.
        if (!(angle / tolerance <= worst_share)) {
            worst = angle;
            worst_dt = dt;
            worst_share = angle / tolerance;
            worst_tolerance = tolerance;
        }
    }
    // Example: a 6e-6 rad miss against a 3e-6 tolerance is a share of 2 and fails, while the same
    // miss passes at the default 1e-5.
    if (!(worst_share <= 1.0)) {
        if (worst_tolerance == sighting_tolerance)
            return std::unexpected(fmt::format(
                "{} result does not reproduce the observed line of sight at Δt = {:.1f} s (residual {:.3e} rad > "
                "{:.0e} rad)",
                method, worst_dt, worst, sighting_tolerance));
        return std::unexpected(fmt::format(
            "{} result does not reproduce the observed line of sight at Δt = {:.1f} s (residual {:.3e} rad > "
            "{:.3e} rad, {:g} sigma of the sensor's angular noise)",
            method, worst_dt, worst, worst_tolerance, sighting_noise_sigmas));
    }
    elements::CartesianState out;
    out.epoch = observations[1].epoch;
    out.position = elements::CartesianVector::from_eigen(r2);
    out.velocity = elements::CartesianVector::from_eigen(v2);
    return out;
}

}  // namespace tarvelo::estimation
