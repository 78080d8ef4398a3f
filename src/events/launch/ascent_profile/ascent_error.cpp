/*
 * Renders an AscentError as text. The kind picks the sentence, and value, other and detail fill it
 * in, with numbers written by text::plain.
 */
#include "events/launch/ascent_profile/ascent_error.hpp"

#include "common/float_text.hpp"

namespace tarvelo::events {

std::string AscentError::message() const {
    const std::string v = text::plain(value);
    switch (kind) {
        case Kind::AzimuthOutsideCorridor: return "launch azimuth " + v + " rad is outside the site range-safety corridor";
        case Kind::ThrustToWeightTooLow: return "liftoff thrust-to-weight ratio " + v + " <= 1; vehicle cannot lift off";
        case Kind::InvalidKickAngle: return "kick angle " + v + " rad is not finite and within [0, pi/2]";
        case Kind::InvalidKickThreshold: return "kick trigger threshold " + v + " is not finite and non-negative";
        case Kind::InvalidCutoff: return "commanded cutoff time " + v + " s is not finite and strictly positive";
        case Kind::InvalidCoastDuration:
            return "inter-stage coast duration " + v + " s is not finite and non-negative";
        case Kind::CoastCountMismatch:
            // For this kind, value is the expected count and other the given one. Example:
            // "expected 2 inter-stage coast durations, got 3".
            return "expected " + v + " inter-stage coast durations, got " + text::plain(other);
        case Kind::InvalidPitchTable: return "invalid pitch(t) override table: " + detail;
        case Kind::LiftoffState: return "failed to build the liftoff state: " + detail;
        case Kind::TooManySamples:
            return "ascent would record " + v + " samples, above the limit of " + text::plain(other) + " (" + detail +
                   ")";
    }
    // Reached only for a kind outside the enum, which yields an empty message.
    return {};
}

}  // namespace tarvelo::events
