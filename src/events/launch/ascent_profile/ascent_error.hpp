#pragma once
// The failures of an ascent flight and of its steering programs.
#include <cstdint>
#include <string>

namespace tarvelo::events {

struct AscentError {
    enum class Kind : std::uint8_t {
        AzimuthOutsideCorridor,  // value: azimuth [rad]
        ThrustToWeightTooLow,    // value: liftoff thrust-to-weight ratio
        InvalidKickAngle,        // value: kick angle [rad]
        InvalidKickThreshold,    // value: trigger threshold
        InvalidCutoff,           // value: cutoff [s]
        InvalidCoastDuration,    // value: coast duration [s]
        CoastCountMismatch,      // value: expected count, other: given count
        InvalidPitchTable,       // detail: the table's fault
        LiftoffState,            // detail: why the liftoff state could not be built
        TooManySamples,          // value: samples needed, detail: the phase that needs them
    };
    Kind kind;
    double value = 0.0;
    double other = 0.0;
    std::string detail{};

    [[nodiscard]] std::string message() const;
};

}  // namespace tarvelo::events
