/*
 * Solves angles-only orbit determination for three sightings and returns the state found at the
 * middle sighting. It first checks the inputs and tries a Gauss solution, which it returns as soon
 * as plausible_seed accepts it. Otherwise it runs nine starts over the middle slant range. Each
 * start refines a middle state by alternating two-body propagation, projection onto the sighting
 * lines and a Herrick-Gibbs velocity. Each result is scored by how far its outer positions miss
 * the outer lines of sight. The lowest-scoring one is fitted to the sightings and checked against
 * them.
 */
#include "estimation/iod/gooding.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/range_iteration.hpp"
#include "estimation/iod/sighting_fit.hpp"

namespace tarvelo::estimation {
namespace {

using Eigen::Vector3d;

// A trial middle position and velocity; the position is in km.
struct Candidate {
    Vector3d r, v;
};

}  // namespace

std::expected<elements::CartesianState, std::string> GoodingIOD::solve() const {
    if (!(mu > 0.0)) return std::unexpected("gravitational parameter must be positive");
    if (auto e = unordered_epochs(observations)) return std::unexpected(*e);
    // Its first and second values are the spans from the middle epoch to the first and third
    // epochs, used for each propagation below.
    const auto offsets = outer_offsets(observations);
    if (!offsets) return std::unexpected(offsets.error());
    // The Gauss solver gets at least 50 iterations even when max_iterations is lower; a result
    // that fails plausible_seed is discarded rather than returned.
    if (const auto gauss = GaussIOD::solve(observations, std::max<std::uint64_t>(max_iterations, 50), mu))
        if (plausible_seed(gauss->position.to_eigen(), gauss->velocity->to_eigen(), mu)) return *gauss;

    // One start: iterate the projections; nothing when a step fails.
    const auto refine = [&](double rho2) -> std::optional<Candidate> {
        // The start sits on the middle line of sight at slant range rho2, with a circular-orbit
        // velocity as the first guess.
        Candidate c{observations[1].observer() + rho2 * observations[1].line_of_sight(), {}};
        c.v = circular_velocity_seed(c.r, mu);
        for (std::uint64_t pass = 0; pass < max_iterations; ++pass) {
            const auto p1 = two_body_position(c.r, c.v, offsets->first, mu);
            const auto p3 = two_body_position(c.r, c.v, offsets->second, mu);
            // If either outer propagation fails, this whole start is dropped rather than retried.
            if (!p1 || !p3) return std::nullopt;
            const Vector3d r2 = projected(c.r, observations[1]);
            const auto hg = herrick_gibbs_state(projected(*p1, observations[0]), r2, projected(*p3, observations[2]),
                                                observations[0].epoch, observations[1].epoch, mu,
                                                observations[2].epoch);
            if (!hg || !hg->velocity) return std::nullopt;
            const double moved = (r2 - c.r).norm();
            c = {r2, hg->velocity->to_eigen()};
            // The loop stops once the middle position moves less than 1e-5 km; after
            // max_iterations passes the last candidate is returned even if it has not settled.
            if (moved < 1e-5) break;
        }
        return c;
    };
    // How far the candidate's outer positions lie off the observed lines of sight [km].
    const auto cost = [&](const Candidate& c) {
        constexpr double none = std::numeric_limits<double>::infinity();
        const double energy = c.v.squaredNorm() / 2.0 - mu / c.r.norm();
        // Escape or parabolic orbits (energy not below 0) score infinity.
        if (!(energy < 0.0)) return none;
        const double a = -mu / (2.0 * energy);
        const double e = std::sqrt(std::max(0.0, 1.0 - c.r.cross(c.v).squaredNorm() / (mu * a)));
        // A periapsis radius a(1-e) under 6300 km also scores infinity; e is clamped at 0 against
        // rounding.
        if (a * (1.0 - e) < 6300.0) return none;
        double sum = 0.0;
        for (const int k : {0, 2}) {
            const auto p = two_body_position(c.r, c.v, k == 0 ? offsets->first : offsets->second, mu);
            if (!p) return none;
            const Vector3d d = *p - observations[k].observer();
            const Vector3d los = observations[k].line_of_sight();
            // This adds the part of the observer-to-position vector that lies perpendicular to the
            // line of sight.
            sum += (d - d.dot(los) * los).squaredNorm();
        }
        return std::sqrt(sum);
    };
    std::optional<Candidate> best;
    double best_cost = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= 8; ++i) {
        // The starts are spaced geometrically from 500 to 50000 km. For example, i = 4 gives 500 *
        // 100^0.5 = 5000 km.
        const auto candidate = refine(500.0 * std::pow(100.0, i / 8.0));
        if (!candidate) continue;
        const double c = cost(*candidate);
        if (!std::isfinite(c)) continue;
        // The strict comparison keeps the earlier start when two costs are equal.
        if (!best || c < best_cost) {
            best = candidate;
            best_cost = c;
        }
    }
    if (!best) return std::unexpected("Gooding: every initial ρ₂ guess failed to produce a converged candidate");
    const std::array<MiddleState, 1> seed{MiddleState{best->r, best->v}};
    return checked_against_sightings("Gooding", fitted_to_sightings(seed, observations, mu), observations, mu);
}

}  // namespace tarvelo::estimation
