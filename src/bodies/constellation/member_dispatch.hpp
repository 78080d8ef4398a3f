#pragma once
// Routing a constellation's members to the batch propagators by state source: GP element sets
// to BatchSGP4, XP element sets to BatchXP, Gauss-Jackson 8 states to the batch integrator
// when a GPU may be used and their settings agree with the batch's, and the rest to a
// one-by-one pass that the caller runs (in place on the members, or on copies).
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"
#include "propagation/batch_outcome.hpp"

namespace tarvelo::bodies::dispatch {

inline constexpr const char* LOG_TARGET = "tarvelo::bodies::constellation";

using Member = std::pair<std::string, const Satellite*>;

[[nodiscard]] inline bool gp_type(const elements::TLE& tle) {
    return tle.ephemeris_type == 0 || tle.ephemeris_type == 2;
}
[[nodiscard]] inline bool is_gp_member(const Satellite& s) {
    return s.sgp4 && !s.sgp4->is_xp() && s.tle && gp_type(*s.tle);
}
[[nodiscard]] inline bool is_xp_member(const Satellite& s) {
    return s.sgp4 && s.sgp4->is_xp() && s.tle && !gp_type(*s.tle);
}
// A Gauss-Jackson 8 member with a state to start from and no element set of its own.
[[nodiscard]] inline bool is_batch_integrator_candidate(const Satellite& s) {
    return (!s.sgp4 || s.sgp4->is_xp()) && (!s.tle || !gp_type(*s.tle)) && s.cartesian_state &&
           s.integrator.settings().integrator_type == propagation::IntegratorType::GaussJackson8;
}

// Adds the member to `batch` (created with the member's settings when absent) when its settings
// agree with the batch's on everything the batch runs with; false when it does not join.
bool join_integrator_batch(std::optional<propagation::BatchIntegrator>& batch, const std::string& key,
                           const Satellite& member);

// Whether an arc spans [start, end], as instants: a batch arc ends at end expressed in the
// start's time system.
[[nodiscard]] inline bool arc_covers(const elements::Ephemeris& e, const ModifiedJulianDate& start,
                                     const ModifiedJulianDate& end) {
    if (e.states.empty()) return false;
    const auto before_start = elements::seconds_between(e.states.front().epoch, start);
    const auto past_end = elements::seconds_between(end, e.states.back().epoch);
    return before_start && *before_start >= -1e-9 && past_end && *past_end >= -1e-9;
}

// The keys of members a warning names, ascending and comma-separated: the first five,
// then ", ..." (a count alone leaves the user to diff the key sets to find them).
[[nodiscard]] std::string named_members(std::vector<std::string> keys);

// A table the members read (Earth orientation, space weather, solar indices, Sun and Moon)
// that is missing, or does not hold the window, fails every member that reads it alike: it is
// the call's error, never a member skipped.
[[nodiscard]] inline bool is_table_error(const PropagationError& error) {
    using propagation::PropagationErrorKind;
    return error.kind() == PropagationErrorKind::EOPUnavailable ||
           error.kind() == PropagationErrorKind::EphemerisUnavailable;
}

// The end of a member's screening: `end`, or the last state of a cache that ends at the
// member's decay before it.
[[nodiscard]] inline ModifiedJulianDate screened_until(const Satellite& member, const ModifiedJulianDate& end) {
    const auto& cache = member.ephemeris;
    if (!cache || !cache->ends_at_decay || cache->states.empty()) return end;
    const ModifiedJulianDate last = cache->states.back().epoch;
    return elements::seconds_between(last, end).value_or(0.0) > 0.0 ? last : end;
}

[[nodiscard]] inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

enum class MemberGroup { GP, XP, BatchIntegrated };

// A member left to the one-by-one pass, with the reason the batch integrator did not keep its
// arc when it ran it.
struct LeftMember {
    const Member* member;
    std::optional<std::string> batch_failure;
};

struct Hooks {
    // Each group's rows in input order, as soon as the group is done. Batch-integrated rows
    // are successes covering the window; their failures go to the one-by-one pass instead.
    std::function<void(MemberGroup, std::vector<propagation::BatchOutcome>&)> take_rows;
    // The GP members whose run succeeded, after their states exist and before those become
    // ephemerides: a cache fill frees their previous caches here, so the new ones reuse the
    // memory instead of doubling the peak.
    std::function<void(std::span<const std::string>)> before_gp_ephemerides;
};

// Runs the batch groups in the order GP, XP, batch-integrated and returns the members left
// for the one-by-one pass, in input order. Fails only when the GP run is refused as a whole
// (its states would not fit in memory); nothing is handed to the hooks then.
[[nodiscard]] std::expected<std::vector<LeftMember>, propagation::PropagationError> run_batches(
    std::span<const Member> members, const propagation::BatchWindow& window, const Hooks& hooks);

}  // namespace tarvelo::bodies::dispatch
