#pragma once
// Preparing one satellite's ephemeris for work done elsewhere: a TEME arc for coverage, and the
// step at which a numerically propagated satellite should cache a window it does not cover.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

// The TEME ephemeris over [start, end] at `step`, built on a copy; a covering TEME cache is
// reused whole (so it may extend past the window). Fails with the propagation error's text.
[[nodiscard]] std::expected<std::vector<elements::Ephemeris>, std::string> coverage_ephemeris(
    const Satellite& satellite, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
    const time::TimeSpan& step);

// The Gauss-Jackson 8 orbit-class step (capped by the integrator's step size) of the Cartesian
// state, for a satellite without SGP4 or PPT3 whose cache does not cover [start, end] (in any
// frame); nothing otherwise, or when the state has no velocity or the step is not positive.
[[nodiscard]] std::optional<time::TimeSpan> numerical_cache_step(const Satellite& satellite,
                                                                 const ModifiedJulianDate& start,
                                                                 const ModifiedJulianDate& end);

// Caches [start, end] in TEME at numerical_cache_step; does nothing without a step.
[[nodiscard]] std::expected<void, std::string> ensure_numerical_ephemeris(Satellite& satellite,
                                                                         const ModifiedJulianDate& start,
                                                                         const ModifiedJulianDate& end);

}  // namespace tarvelo::bodies
