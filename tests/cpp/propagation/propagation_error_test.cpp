/*
 * Pins the message text, numeric code and debug form of PropagationError kinds. Most kinds wrap
 * their detail in a fixed sentence. InvalidSGP4State, SatelliteDecayed, InvalidPPT3State and
 * Generic show their text unchanged. The step-size and TLE-type kinds format a number, and the
 * frame kind names the frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "propagation/propagation_error.hpp"

namespace tarvelo::propagation {
namespace {

using K = PropagationErrorKind;

// GpuUnavailable appears here both ways: plain gives the bare sentence, and a text is appended
// after a colon.
TEST(PropagationError, DisplayTexts) {
    // Step sizes are written in full decimal, so 1e-7 reads 0.0000001 and 0 reads 0, while NaN and
    // negative infinity read NaN and -inf.
    const struct {
        PropagationError error;
        const char* text;
    } cases[] = {
        {PropagationError::with_text(K::MissingSatellite, "sat-1"), "Satellite sat-1 was not found in the constellation"},
        {PropagationError::with_text(K::MissingSatelliteState, "a"), "Satellite a has neither a TLE nor a Cartesian state"},
        {PropagationError::unsupported_reference_frame(frames::ReferenceFrame::RIC),
         "Reference frame RIC is not supported for propagation"},
        {PropagationError::plain(K::VelocityRequired), "Propagation requires a velocity state"},
        {PropagationError::with_text(K::StateConversion, "x"), "State conversion failed because x"},
        {PropagationError::with_text(K::EphemerisUnavailable, "sun"), "Ephemeris data is unavailable for sun"},
        {PropagationError::with_text(K::EOPUnavailable, "r"), "Earth-orientation data is unavailable for propagation: r"},
        {PropagationError::space_weather_unavailable("w"), "Space-weather data is unavailable for propagation: w"},
        {PropagationError::invalid_step_size(0.0), "Integrator step size 0 is not valid"},
        {PropagationError::invalid_step_size(-30.0), "Integrator step size -30 is not valid"},
        {PropagationError::invalid_step_size(1e-7), "Integrator step size 0.0000001 is not valid"},
        {PropagationError::invalid_step_size(std::nan("")), "Integrator step size NaN is not valid"},
        {PropagationError::invalid_step_size(-std::numeric_limits<double>::infinity()),
         "Integrator step size -inf is not valid"},
        {PropagationError::unsupported_tle_ephemeris_type(3),
         "TLE ephemeris type 3 is not supported by internal SGP4, which requires type 0 or 2"},
        {PropagationError::unsupported_tle_ephemeris_type(255),
         "TLE ephemeris type 255 is not supported by internal SGP4, which requires type 0 or 2"},
        {PropagationError::invalid_sgp4_state("produced a non-finite state"), "produced a non-finite state"},
        {PropagationError::with_text(K::SatelliteDecayed, "d"), "d"},
        {PropagationError::with_text(K::InvalidPPT3State, "p"), "p"},
        {PropagationError::plain(K::GpuUnavailable), "No GPU is available for propagation"},
        {PropagationError::with_text(K::GpuUnavailable, "no GPU adapter was found"),
         "No GPU is available for propagation: no GPU adapter was found"},
        {PropagationError::with_text(K::GpuUnsupportedSetting, "s"), "GPU propagation does not support s"},
        {PropagationError::plain(K::InsufficientData), "There is insufficient data for propagation"},
        {PropagationError::plain(K::FuelExhausted), "Fuel was exhausted before the maneuver completed"},
        {PropagationError::with_text(K::InvalidManeuver, "m"), "Maneuver is invalid because m"},
        {PropagationError::with_text(K::MissingThruster, "t"), "Thruster t was not found"},
        {PropagationError::with_text(K::Generic, ""), ""},
    };
    // Streaming the kind's name identifies the failing case, since several expected texts are one
    // letter or empty.
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text) << to_string(c.error.kind());
}

// Codes are fixed numbers per kind: MissingSatellite 0, InvalidStepSize 7, GpuUnavailable 14 and
// Generic 20. Any change to the kind order that shifts them fails here.
TEST(PropagationError, CodesFollowTheKindOrder) {
    EXPECT_EQ(PropagationError::with_text(K::MissingSatellite, "").code(), 0);
    EXPECT_EQ(PropagationError::invalid_step_size(1.0).code(), 7);
    EXPECT_EQ(PropagationError::plain(K::GpuUnavailable).code(), 14);
    EXPECT_EQ(PropagationError::with_text(K::Generic, "").code(), 20);
    EXPECT_EQ(to_string(K::InvalidSGP4State), "InvalidSGP4State");
}

// A debug form is the kind name, then any payload in parentheses. Text is quoted, with inner
// quotes backslash-escaped. A step keeps a decimal point (0.0, -30.0) but switches to exponent
// form for 1e-7 and 1e16, unlike message().
TEST(PropagationError, DebugForms) {
    EXPECT_EQ(PropagationError::plain(K::GpuUnavailable).debug(), "GpuUnavailable");
    EXPECT_EQ(PropagationError::with_text(K::MissingSatellite, "a\"b").debug(), "MissingSatellite(\"a\\\"b\")");
    EXPECT_EQ(PropagationError::invalid_step_size(0.0).debug(), "InvalidStepSize(0.0)");
    EXPECT_EQ(PropagationError::invalid_step_size(-30.0).debug(), "InvalidStepSize(-30.0)");
    EXPECT_EQ(PropagationError::invalid_step_size(1e-7).debug(), "InvalidStepSize(1e-7)");
    EXPECT_EQ(PropagationError::invalid_step_size(1e16).debug(), "InvalidStepSize(1e16)");
    EXPECT_EQ(PropagationError::unsupported_reference_frame(frames::ReferenceFrame::ITRF).debug(),
              "UnsupportedReferenceFrame(ITRF)");
    // debug_pretty puts the payload on its own line, indented four spaces and followed by a comma.
    EXPECT_EQ(PropagationError::unsupported_tle_ephemeris_type(3).debug_pretty(),
              "UnsupportedTLEEphemerisType(\n    3,\n)");
}

}  // namespace
}  // namespace tarvelo::propagation
