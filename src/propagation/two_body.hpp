#pragma once
// Keplerian (two-body) propagation of a position and velocity by the universal
// variable: Kepler's equation solved for chi by Newton's method, the new state from
// the Lagrange coefficients. Elliptic, parabolic and hyperbolic motion; no
// perturbation, no frame change.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace tarvelo::propagation {

struct TwoBodyState {
    std::array<double, 3> position;  // km
    std::array<double, 3> velocity;  // km/s
};

// The state `dt` seconds (any sign) after (r0, v0) under gravitational parameter
// `mu` (km^3/s^2), with at most `max_iterations` Newton iterates; or an error text, also
// for any non-finite input (named), which is refused before iterating.
[[nodiscard]] std::expected<TwoBodyState, std::string> propagate_two_body(const std::array<double, 3>& r0,
                                                                          const std::array<double, 3>& v0, double dt,
                                                                          double mu, std::uint64_t max_iterations);

}  // namespace tarvelo::propagation
