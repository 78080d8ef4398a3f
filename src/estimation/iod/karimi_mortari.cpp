/*
 * Builds a middle-epoch state from three sightings, any of which may carry a measured slant range.
 * When all three ranges are present, the measured positions go straight to HerrickGibbsIOD.
 * Otherwise a middle state seeded by Gauss, or by a fixed 5000 km range, is iterated. Each pass
 * puts every unmeasured position on its line of sight and takes a Herrick-Gibbs velocity. The
 * result is then fitted and checked against the sightings.
 */
#include "estimation/iod/karimi_mortari.hpp"

#include <fmt/format.h>

#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/range_iteration.hpp"
#include "estimation/iod/sighting_fit.hpp"

namespace tarvelo::estimation {

std::expected<elements::CartesianState, std::string> KarimiMortariIOD::solve() const {
    using Eigen::Vector3d;
    if (!(mu > 0.0)) return std::unexpected("gravitational parameter must be positive");
    // An absent range is allowed, but a present one must exceed 0; NaN is refused too.
    for (int k = 0; k < 3; ++k)
        if (ranges[k] && !(*ranges[k] > 0.0)) return std::unexpected(fmt::format("range{} must be positive", k + 1));
    if (auto e = unordered_epochs(observations)) return std::unexpected(*e);
    const auto offsets = outer_offsets(observations);
    if (!offsets) return std::unexpected(offsets.error());
    // This is called only for indices whose range is present.
    const auto measured = [&](int k) -> Vector3d {
        return observations[k].observer() + *ranges[k] * observations[k].line_of_sight();
    };
    const auto hg = [&](const Vector3d& r1, const Vector3d& r2, const Vector3d& r3) {
        return herrick_gibbs_state(r1, r2, r3, observations[0].epoch, observations[1].epoch, mu,
                                   observations[2].epoch);
    };
    if (ranges[0] && ranges[1] && ranges[2]) {
        // Herrick-Gibbs within its small-angle bound, and only when its state meets the sightings.
        std::array<elements::CartesianState, 3> states;
        for (int k = 0; k < 3; ++k) {
            states[k].epoch = observations[k].epoch;
            states[k].position = elements::CartesianVector::from_eigen(measured(k));
        }
        const auto state = HerrickGibbsIOD{states, mu}.solve();
        // Errors from the small-angle bound or from herrick_gibbs_state are passed back unchanged.
        if (!state) return state;
        return checked_against_sightings("Karimi-Mortari",
                                         {state->position.to_eigen(), state->velocity->to_eigen()}, observations,
                                         mu);
    }

    Vector3d r2, v2;
    if (const auto gauss = GaussIOD::solve(observations, 30, mu)) {
        r2 = gauss->position.to_eigen();
        v2 = gauss->velocity ? gauss->velocity->to_eigen() : circular_velocity_seed(r2, mu);
    } else {
        // If Gauss fails, the seed is 5000 km along the middle line of sight with a circular-orbit
        // velocity.
        r2 = observations[1].observer() + 5000.0 * observations[1].line_of_sight();
        v2 = circular_velocity_seed(r2, mu);
    }
    for (int pass = 0; pass < 50; ++pass) {
        std::array<Vector3d, 2> outer{Vector3d::Zero(), Vector3d::Zero()};
        for (const int k : {0, 2}) {
            if (ranges[k]) {
                // Here k/2 maps sighting 0 to slot 0 and sighting 2 to slot 1. A measured outer
                // position stays fixed on every pass.
                outer[k / 2] = measured(k);
                continue;
            }
            const auto p = two_body_position(r2, v2, k == 0 ? offsets->first : offsets->second, mu);
            // A propagation or Herrick-Gibbs failure ends the whole solve, since this path has
            // only one start.
            if (!p) return std::unexpected(p.error());
            outer[k / 2] = projected(*p, observations[k]);
        }
        const Vector3d r2_new = ranges[1] ? measured(1) : projected(r2, observations[1]);
        const auto state = hg(outer[0], r2_new, outer[1]);
        if (!state) return std::unexpected(state.error());
        if (!state->velocity) return std::unexpected("Herrick-Gibbs returned no velocity");
        const double moved = (r2_new - r2).norm();
        r2 = r2_new;
        v2 = state->velocity->to_eigen();
        // The loop stops below 1e-4 km of movement or after 50 passes, and the fit follows either
        // way.
        if (moved < 1e-4) break;
    }
    // The Herrick-Gibbs velocity carries the series' truncation error: finish on the lines of sight.
    const std::array<MiddleState, 1> seed{MiddleState{r2, v2}};
    return checked_against_sightings("Karimi-Mortari", fitted_to_sightings(seed, observations, mu), observations,
                                     mu);
}

}  // namespace tarvelo::estimation
