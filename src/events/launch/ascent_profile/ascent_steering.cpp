/*
 * Builds checked gravity-turn steering and reads pitch tables. make checks the kick angle before
 * the trigger threshold and returns a steering with no cutoff; with_cutoff checks its value and
 * returns a changed copy, leaving the original as it was. pitch_at searches the knots by time and
 * interpolates.
 */
#include "events/launch/ascent_profile/ascent_steering.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvelo::events {

std::expected<GravityTurnSteering, AscentError> GravityTurnSteering::make(double kick_angle, KickTrigger trigger) {
    using K = AscentError::Kind;
    if (!(std::isfinite(kick_angle) && kick_angle >= 0.0 && kick_angle <= std::numbers::pi / 2.0))
        return std::unexpected(AscentError{K::InvalidKickAngle, kick_angle});
    if (!(std::isfinite(trigger.threshold) && trigger.threshold >= 0.0))
        return std::unexpected(AscentError{K::InvalidKickThreshold, trigger.threshold});
    return GravityTurnSteering{trigger, std::nullopt, kick_angle};
}

std::expected<GravityTurnSteering, AscentError> GravityTurnSteering::with_cutoff(double cutoff_time) const {
    if (!(std::isfinite(cutoff_time) && cutoff_time > 0.0))
        return std::unexpected(AscentError{AscentError::Kind::InvalidCutoff, cutoff_time});
    GravityTurnSteering copy = *this;
    copy.cutoff = cutoff_time;
    return copy;
}

double PitchTable::pitch_at(double t) const noexcept {
    if (t <= knots.front().first) return knots.front().second;
    if (t >= knots.back().first) return knots.back().second;
    // lower_bound finds the first knot at or after t. The two end checks leave t strictly between
    // the end times, so hi is never the first knot and hi - 1 is a valid knot.
    const auto hi = std::lower_bound(knots.begin(), knots.end(), t,
                                     [](const auto& knot, double time) { return knot.first < time; });
    const auto lo = hi - 1;
    // For example, knots (10, 0) and (20, 0.4) at t = 15 give f = 0.5 and a pitch of 0.2 rad.
    const double f = (t - lo->first) / (hi->first - lo->first);
    return lo->second + f * (hi->second - lo->second);
}

}  // namespace tarvelo::events
