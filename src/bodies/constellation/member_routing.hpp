#pragma once
// How batch work sorts the members of a constellation by state source: GP element sets to
// BatchSGP4, XP element sets to BatchXP, Gauss-Jackson 8 states to the batch integrator when
// their settings agree with the batch's, and the rest one satellite at a time.
#include <chrono>
#include <optional>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"

namespace tarvelo::bodies::routing {

inline constexpr const char* LOG_TARGET = "tarvelo::bodies::constellation";

[[nodiscard]] inline bool gp_type(const elements::TLE& tle) {
    return tle.ephemeris_type == 0 || tle.ephemeris_type == 2;
}
[[nodiscard]] inline bool is_gp_member(const Satellite& s) {
    return s.sgp4 && !s.sgp4->is_xp() && s.tle && gp_type(*s.tle);
}
[[nodiscard]] inline bool is_xp_member(const Satellite& s) {
    return s.sgp4 && s.sgp4->is_xp() && s.tle && !gp_type(*s.tle);
}
// A Gauss-Jackson 8 member with a state to start from.
[[nodiscard]] inline bool is_batch_integrator_candidate(const Satellite& s) {
    return s.cartesian_state && s.integrator.settings().integrator_type == propagation::IntegratorType::GaussJackson8;
}

// Adds the member to `batch` (created with the member's settings when absent) when its settings
// agree with the batch's on everything the batch runs with; false when it does not join.
bool join_integrator_batch(std::optional<propagation::BatchIntegrator>& batch, const std::string& key,
                           const Satellite& member);

// Whether an arc spans [start, end] (epochs compared as stored).
[[nodiscard]] inline bool arc_covers(const elements::Ephemeris& e, const ModifiedJulianDate& start,
                                     const ModifiedJulianDate& end) {
    return !e.states.empty() && e.states.front().epoch <= start && end <= e.states.back().epoch;
}

[[nodiscard]] inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace tarvelo::bodies::routing
