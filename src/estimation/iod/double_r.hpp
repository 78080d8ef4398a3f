#pragma once
// Double-R iteration: from a Gauss seed, propagated positions are projected onto the outer lines
// of sight and the middle velocity is taken from Herrick-Gibbs until the first slant range settles.
// References: Escobal, Methods of Orbit Determination (1965), 7.3; Vallado, Fundamentals of
// Astrodynamics and Applications, 4th ed., 7.3.4.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "elements/cartesian_state.hpp"
#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::estimation {

struct DoubleRIOD {
    std::array<AnglesOnlyObservation, 3> observations;
    double mu = 0.0;
    std::uint64_t max_iterations = 50;

    // The state at the middle epoch in TEME, finished by Newton on the lines of sight; refused
    // when it does not reproduce the three sightings.
    [[nodiscard]] std::expected<elements::CartesianState, std::string> solve() const;
};

}  // namespace tarvelo::estimation
