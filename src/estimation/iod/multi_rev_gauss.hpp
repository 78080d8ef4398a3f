#pragma once
// Gauss's angles-only method returning its candidates as a list; only the zero-revolution
// solution is built, so the list holds at most one state.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::estimation {

struct MultiRevGaussIOD {
    std::array<AnglesOnlyObservation, 3> observations;
    double mu = 0.0;
    std::uint64_t max_revs = 0;  // only 0 is accepted
    std::uint64_t max_iterations = 50;

    // Empty when Gauss finds no state; an error only for invalid input.
    [[nodiscard]] std::expected<std::vector<elements::CartesianState>, std::string> solve() const;
};

}  // namespace tarvelo::estimation
