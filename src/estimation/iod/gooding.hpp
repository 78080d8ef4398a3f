#pragma once
// Gooding's robust angles-only method: a plausible Gauss state, else a multi-start search over
// the middle slant range with a range-projection iteration, keeping the candidate that best
// reproduces the outer lines of sight, finished by Newton on the lines of sight.
// References: Gooding, A New Procedure for the Solution of the Classical Problem of Minimal Orbit
// Determination from Three Lines of Sight, Celest. Mech. Dyn. Astr. 66 (1997) 387-423.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "elements/cartesian_state.hpp"
#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::estimation {

struct GoodingIOD {
    std::array<AnglesOnlyObservation, 3> observations;
    double mu = 0.0;
    std::uint64_t max_iterations = 50;  // inner passes per start

    [[nodiscard]] std::expected<elements::CartesianState, std::string> solve() const;
};

}  // namespace tarvelo::estimation
