/*
 * Implements the Double-R solve. It first checks mu and the epoch order. It seeds from Gauss, and
 * returns the Gauss state outright when that state is plausible. Otherwise it iterates: the middle
 * state is propagated to the outer epochs, the positions are projected onto the lines of sight,
 * and Herrick-Gibbs gives a new middle velocity. The result always passes through the
 * line-of-sight fit and the sighting check.
 */
#include "estimation/iod/double_r.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/range_iteration.hpp"
#include "estimation/iod/sighting_fit.hpp"

namespace tarvelo::estimation {

std::expected<elements::CartesianState, std::string> DoubleRIOD::solve() const {
    if (!(mu > 0.0)) return std::unexpected("gravitational parameter must be positive");
    if (auto e = unordered_epochs(observations)) return std::unexpected(*e);
    const auto offsets = outer_offsets(observations);
    if (!offsets) return std::unexpected(offsets.error());

    Eigen::Vector3d r2, v2;
    // Gauss gets at least 200 iterations, so max_iterations = 50 still lets it run 200.
    if (const auto gauss = GaussIOD::solve(observations, std::max<std::uint64_t>(max_iterations, 200), mu)) {
        r2 = gauss->position.to_eigen();
        v2 = gauss->velocity->to_eigen();
        if (plausible_seed(r2, v2, mu)) return *gauss;
    } else {
        // When Gauss fails, the seed is the point 5000 along the middle line of sight, given a
        // circular velocity.
        r2 = observations[1].observer() + 5000.0 * observations[1].line_of_sight();
        v2 = circular_velocity_seed(r2, mu);
    }
    // Starting at infinity means the first pass can never meet the convergence test.
    double previous_range = std::numeric_limits<double>::infinity();
    // When max_iterations is 0, the loop is skipped and the seed goes straight to the fit.
    for (std::uint64_t pass = 0; pass < max_iterations; ++pass) {
        const auto p1 = two_body_position(r2, v2, offsets->first, mu);
        if (!p1) return std::unexpected("Double-R: backward propagation to obs1 failed: " + p1.error());
        const auto p3 = two_body_position(r2, v2, offsets->second, mu);
        if (!p3) return std::unexpected("Double-R: forward propagation to obs3 failed: " + p3.error());
        const double range1 = projected_range(*p1, observations[0]);
        const Eigen::Vector3d r1 = projected(*p1, observations[0]);
        const Eigen::Vector3d r3 = projected(*p3, observations[2]);
        // The middle position is also snapped onto its own line of sight before Herrick-Gibbs uses
        // it.
        const Eigen::Vector3d r2_new = projected(r2, observations[1]);
        const auto hg = herrick_gibbs_state(r1, r2_new, r3, observations[0].epoch, observations[1].epoch, mu,
                                            observations[2].epoch);
        if (!hg) return std::unexpected(hg.error());
        if (!hg->velocity) return std::unexpected("Herrick-Gibbs returned no velocity in Double-R iteration");
        r2 = r2_new;
        v2 = hg->velocity->to_eigen();
        // The test runs after r2 and v2 are updated, so a break keeps the latest pair; it
        // converges once range1 moves by less than 1e-4 between passes.
        if (std::abs(range1 - previous_range) < 1e-4) break;
        previous_range = range1;
    }
    // The Herrick-Gibbs velocity carries the series' truncation error and the iteration may stop
    // short: finish on the lines of sight and return only what reproduces them.
    const std::array<MiddleState, 1> seed{MiddleState{r2, v2}};
    return checked_against_sightings("Double-R", fitted_to_sightings(seed, observations, mu), observations, mu);
}

}  // namespace tarvelo::estimation
