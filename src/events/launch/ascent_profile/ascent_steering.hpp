#pragma once
// The steering programs of an ascent: a gravity turn (vertical rise, one pitch-over kick, then
// thrust along the Earth-relative velocity) or a table of pitch angles off the local vertical.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "events/launch/ascent_profile/ascent_error.hpp"

namespace tarvelo::events {

// Flight times are running sums of steps (0.1 s is not exact in binary), so every comparison of
// a flight time with a scheduled one allows this much [s].
inline constexpr double ASCENT_TIME_TOLERANCE = 1e-9;

struct KickTrigger {
    enum class Kind : std::uint8_t { Altitude, Time };
    Kind kind = Kind::Altitude;
    // Altitude: metres of radial height gained since liftoff; Time: seconds after liftoff.
    double threshold = 2000.0;

    // Whether the kick fires at `height` km above the liftoff radius, `t` s after liftoff.
    [[nodiscard]] bool fires(double height, double t) const noexcept {
        return kind == Kind::Altitude ? height >= threshold / 1000.0 : t >= threshold - ASCENT_TIME_TOLERANCE;
    }
};

struct GravityTurnSteering {
    KickTrigger trigger;
    std::optional<double> cutoff;  // s after liftoff; absent: burn to depletion
    double kick_angle = 0.0;       // rad off vertical

    // Refuses a kick angle not finite within [0, pi/2], then a threshold not finite and >= 0.
    [[nodiscard]] static std::expected<GravityTurnSteering, AscentError> make(double kick_angle, KickTrigger trigger);
    // Refuses a cutoff not finite and > 0.
    [[nodiscard]] std::expected<GravityTurnSteering, AscentError> with_cutoff(double cutoff_time) const;
};

struct PitchTable {
    std::optional<double> cutoff;                 // s after liftoff
    std::vector<std::pair<double, double>> knots;  // (s after liftoff, rad off vertical)

    // The pitch at `t`: the end values outside the knots, linear between them.
    [[nodiscard]] double pitch_at(double t) const noexcept;
};

using AscentSteering = std::variant<GravityTurnSteering, PitchTable>;

}  // namespace tarvelo::events
