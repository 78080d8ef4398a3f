#pragma once
// Lambert's problem for one revolution: the departure and arrival velocities of the two-body
// arc that joins two epoch-stamped positions, by bracketed Newton iteration on the universal
// variable z. Every solution is flown two-body before it is returned; one that misses the arrival
// position is refused. Units km, s, km^3/s^2; positions are used in whatever frame they are given, and
// the branch test reads their z axis.
// References: Bate, Mueller & White, Fundamentals of Astrodynamics (1971), 5.3;
// Vallado, Fundamentals of Astrodynamics and Applications, 4th ed., Algorithm 58.
#include <cstdint>
#include <expected>
#include <string>

#include "elements/cartesian_state.hpp"
#include "elements/cartesian_vector.hpp"

namespace tarvelo::estimation {

struct LambertError {
    enum class Kind : std::uint8_t {
        NonPositiveTimeOfFlight,
        NonPositiveMu,
        ZeroPosition,
        DegenerateTransferAngle,
        NoSingleRevolutionSolution,
        NotConverged,
        NegativeY,
        DegenerateG,
        // The search below the sampled z stopped at a bound (the y = 0 edge, or where the flight
        // time loses its precision) while the transfer still flew too long; `detail` names it.
        SearchBoundReached,
        // The converged velocities, flown two-body, miss the arrival position; `detail` has the miss.
        MissesArrival,
        // The two epochs are in time systems that cannot be converted; `detail` has the reason.
        EpochConversion,
    };
    Kind kind;
    std::uint64_t iterations = 0;  // NotConverged: the budget spent, at least 1
    std::string detail;

    [[nodiscard]] std::string message() const;
};

struct LambertSolution {
    elements::CartesianVector v1;  // km/s, at the departure position
    elements::CartesianVector v2;  // km/s, at the arrival position
};

struct LambertIOD {
    elements::CartesianState state_1;  // only position and epoch are read
    elements::CartesianState state_2;
    double mu = 0.0;
    std::uint64_t max_iterations = 100;
    bool prograde = true;  // counter-clockwise about +Z

    // The departure and arrival velocities, or the kind of failure.
    [[nodiscard]] std::expected<LambertSolution, LambertError> solve_core() const;
    // The same with the failure as its display text.
    [[nodiscard]] std::expected<LambertSolution, std::string> solve() const;
};

}  // namespace tarvelo::estimation
