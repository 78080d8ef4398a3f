#pragma once
// Laplace's method: the line of sight and its first two derivatives at the middle epoch by
// Lagrange interpolation, the geocentric radius from an eighth-degree polynomial, then the
// slant range and its rate, finished by Newton on the lines of sight.
// References: Escobal, Methods of Orbit Determination (1965), 7.2; Vallado, Fundamentals of
// Astrodynamics and Applications, 4th ed., 7.3.1.
#include <array>
#include <expected>
#include <string>

#include "elements/cartesian_state.hpp"
#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::estimation {

struct LaplaceIOD {
    std::array<AnglesOnlyObservation, 3> observations;
    double mu = 0.0;

    // The state at the middle epoch in TEME, or the first failing test's text.
    [[nodiscard]] std::expected<elements::CartesianState, std::string> solve() const;
};

}  // namespace tarvelo::estimation
