#pragma once
// The one error family of orbit propagation. A failure travels unchanged from the
// propagator that detected it to the caller at the top; its display text is the
// message of the Python exception raised from it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "frames/reference_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// The kinds in code order: the code of a kind is its position here.
enum class PropagationErrorKind : std::uint8_t {
    MissingSatellite = 0,
    MissingSatelliteState = 1,
    UnsupportedReferenceFrame = 2,
    VelocityRequired = 3,
    StateConversion = 4,
    EphemerisUnavailable = 5,
    EOPUnavailable = 6,
    InvalidStepSize = 7,
    UnsupportedTLEEphemerisType = 8,
    InvalidSGP4State = 9,
    SatelliteDecayed = 10,
    SatelliteEscaped = 11,
    InvalidXPState = 12,
    InvalidPPT3State = 13,
    GpuUnavailable = 14,
    GpuUnsupportedSetting = 15,
    InsufficientData = 16,
    FuelExhausted = 17,
    InvalidManeuver = 18,
    MissingThruster = 19,
    Generic = 20,
};

[[nodiscard]] std::string_view to_string(PropagationErrorKind kind);

class PropagationError {
public:
    using Payload = std::variant<std::monostate, std::string, frames::ReferenceFrame, std::uint8_t, double>;

    // Kinds carrying text: MissingSatellite, MissingSatelliteState, StateConversion,
    // EphemerisUnavailable, EOPUnavailable, InvalidSGP4State, SatelliteDecayed,
    // SatelliteEscaped, InvalidXPState, InvalidPPT3State, GpuUnsupportedSetting,
    // InvalidManeuver, MissingThruster, Generic; GpuUnavailable may carry the reason, which
    // its text then ends with.
    [[nodiscard]] static PropagationError with_text(PropagationErrorKind kind, std::string text);
    // Kinds without payload: VelocityRequired, GpuUnavailable, InsufficientData, FuelExhausted.
    [[nodiscard]] static PropagationError plain(PropagationErrorKind kind);
    [[nodiscard]] static PropagationError unsupported_reference_frame(frames::ReferenceFrame frame);
    [[nodiscard]] static PropagationError invalid_step_size(double step);
    [[nodiscard]] static PropagationError unsupported_tle_ephemeris_type(std::uint8_t type);

    // A state that could not be brought to another frame, with the frame error's text.
    [[nodiscard]] static PropagationError state_conversion(std::string text) {
        return with_text(PropagationErrorKind::StateConversion, std::move(text));
    }
    // A space-weather table (space-weather.csv or a JB2008 index file) that is missing or does
    // not cover the date: an EOPUnavailable whose text names that table instead of the
    // Earth-orientation data, so the caller refreshes the right file.
    [[nodiscard]] static PropagationError space_weather_unavailable(std::string text) {
        PropagationError error = with_text(PropagationErrorKind::EOPUnavailable, std::move(text));
        error.space_weather_ = true;
        return error;
    }
    [[nodiscard]] static PropagationError invalid_sgp4_state(std::string text) {
        return with_text(PropagationErrorKind::InvalidSGP4State, std::move(text));
    }

    // A failure of the analytic propagator of element set `catalogue_number` (kind
    // InvalidSGP4State, InvalidXPState or InvalidPPT3State): its display text names the set
    // and the theory's family, "Element set {number} {family} propagation {text}".
    [[nodiscard]] static PropagationError of_element_set(PropagationErrorKind kind, std::uint32_t catalogue_number,
                                                         std::string text);

    // An analytic propagator's failure reworded to name the satellite (in place of an
    // element set the failure named) and the requested epoch (in its own time system); other
    // kinds pass unchanged.
    [[nodiscard]] static PropagationError with_satellite_context(PropagationError error, std::string_view satellite_id,
                                                                 const time::ModifiedJulianDate& epoch);

    [[nodiscard]] PropagationErrorKind kind() const noexcept { return kind_; }
    // A GPU was asked for explicitly and none can serve: a failure of the machine, not of the input.
    [[nodiscard]] bool gpu_unavailable() const noexcept { return kind_ == PropagationErrorKind::GpuUnavailable; }
    [[nodiscard]] std::uint8_t code() const noexcept { return static_cast<std::uint8_t>(kind_); }
    [[nodiscard]] const Payload& payload() const noexcept { return payload_; }
    // The payload text of a text kind, empty otherwise.
    [[nodiscard]] std::string_view text() const noexcept;

    // The display text.
    [[nodiscard]] std::string message() const;
    // The debug form: the kind's name, then the payload in parentheses.
    [[nodiscard]] std::string debug() const;
    // The multi-line debug form: the payload on its own line, indented, with a trailing comma.
    [[nodiscard]] std::string debug_pretty() const;

    friend bool operator==(const PropagationError&, const PropagationError&) = default;

private:
    PropagationError(PropagationErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    PropagationErrorKind kind_;
    Payload payload_;
    bool space_weather_ = false;
    std::optional<std::uint32_t> element_set_;  // the catalogue number the display text names
};

}  // namespace tarvelo::propagation
