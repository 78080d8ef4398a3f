#pragma once
// Gauss's angles-only method: the state at the middle of three optical sightings, by a relaxed
// fixed point on the Gauss coefficients with truncated f and g series, a refinement with exact
// universal-variable f and g, then Gauss-Newton on the lines of sight from those states and from
// each root of Gauss's eighth-degree equation, and a check that the result reproduces all three
// sightings (a bound orbit above the Earth preferred where several do).
// References: Curtis, Orbital Mechanics for Engineering Students, 5.10 (Algorithms 5.5, 5.6);
// Vallado, Fundamentals of Astrodynamics and Applications, 4th ed., 7.3.2.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "elements/cartesian_state.hpp"
#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::estimation {

struct GaussIOD {
    std::array<AnglesOnlyObservation, 3> observations;  // used in the order given
    double mu = 0.0;
    std::uint64_t max_iterations = 50;

    // The state at the middle epoch in TEME, or the first failing test's text.
    [[nodiscard]] static std::expected<elements::CartesianState, std::string> solve(
        const std::array<AnglesOnlyObservation, 3>& observations, std::uint64_t max_iterations, double mu);
    [[nodiscard]] std::expected<elements::CartesianState, std::string> solve() const {
        return solve(observations, max_iterations, mu);
    }
};

}  // namespace tarvelo::estimation
