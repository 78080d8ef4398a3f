/*
 * Formats PropagationError values for display and debugging. Two tables indexed by the kind's
 * numeric code give each kind its name and its display template. The template's "{}" is replaced
 * by the payload, rendered per variant alternative. The factories set the kind and payload.
 * of_element_set adds a catalogue number, and with_satellite_context swaps it for a
 * satellite-and-epoch wording. message then chooses between the element-set form, the
 * space-weather override and the template.
 */
#include "propagation/propagation_error.hpp"

#include <array>
#include <fmt/format.h>

#include "common/float_text.hpp"
#include "common/quoted_text.hpp"

namespace tarvelo::propagation {
namespace {

// Indexed by the enum's code, so the order and size of 21 must match PropagationErrorKind from
// MissingSatellite = 0 to Generic = 20.
constexpr std::array<std::string_view, 21> kind_names = {
    "MissingSatellite",   "MissingSatelliteState", "UnsupportedReferenceFrame",
    "VelocityRequired",   "StateConversion",       "EphemerisUnavailable",
    "EOPUnavailable",     "InvalidStepSize",       "UnsupportedTLEEphemerisType",
    "InvalidSGP4State",   "SatelliteDecayed",      "SatelliteEscaped",
    "InvalidXPState",     "InvalidPPT3State",      "GpuUnavailable",
    "GpuUnsupportedSetting", "InsufficientData",   "FuelExhausted",
    "InvalidManeuver",    "MissingThruster",       "Generic",
};

// Display templates; "{}" stands for the payload.
constexpr std::array<std::string_view, 21> templates = {
    "Satellite {} was not found in the constellation",
    "Satellite {} has neither a TLE nor a Cartesian state",
    "Reference frame {} is not supported for propagation",
    "Propagation requires a velocity state",
    "State conversion failed because {}",
    "Ephemeris data is unavailable for {}",
    "Earth-orientation data is unavailable for propagation: {}",
    "Integrator step size {} is not valid",
    "TLE ephemeris type {} is not supported by internal SGP4, which requires type 0 or 2",
    "{}",
    "{}",
    "{}",
    "{}",
    "{}",
    "No GPU is available for propagation",
    "GPU propagation does not support {}",
    "There is insufficient data for propagation",
    "Fuel was exhausted before the maneuver completed",
    "Maneuver is invalid because {}",
    "Thruster {} was not found",
    "{}",
};

// The payload as it appears inside the display text.
std::string display_payload(const PropagationError::Payload& payload) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(frames::ReferenceFrame frame) const { return std::string(frames::to_string(frame)); }
        // std::to_string prints the uint8_t as a number, so ephemeris type 4 reads "TLE ephemeris
        // type 4 is not supported…".
        std::string operator()(std::uint8_t type) const { return std::to_string(type); }
        std::string operator()(double step) const { return text::plain(step); }
    };
    return std::visit(Visitor{}, payload);
}

// The payload as it appears inside the debug form; empty for no payload.
std::string debug_payload(const PropagationError::Payload& payload) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        // Only here does text get quoted; display_payload inserts it bare.
        std::string operator()(const std::string& text) const { return text::quoted(text); }
        std::string operator()(frames::ReferenceFrame frame) const { return std::string(frames::to_string(frame)); }
        std::string operator()(std::uint8_t type) const { return std::to_string(type); }
        std::string operator()(double step) const { return text::debug(step); }
    };
    return std::visit(Visitor{}, payload);
}

// The analytic theory whose failures a kind reports, as the texts naming a subject give it;
// empty for the other kinds.
std::string_view analytic_family(PropagationErrorKind kind) {
    switch (kind) {
        case PropagationErrorKind::InvalidSGP4State:
        case PropagationErrorKind::SatelliteDecayed: return "SGP4";
        case PropagationErrorKind::InvalidXPState: return "XP";
        case PropagationErrorKind::InvalidPPT3State: return "PPT3";
        default: return {};
    }
}

}  // namespace

// Relies on every enum value being below 21, since the array is indexed without a range check.
std::string_view to_string(PropagationErrorKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

PropagationError PropagationError::with_text(PropagationErrorKind kind, std::string text) {
    return PropagationError(kind, std::move(text));
}

PropagationError PropagationError::plain(PropagationErrorKind kind) { return PropagationError(kind, std::monostate{}); }

PropagationError PropagationError::unsupported_reference_frame(frames::ReferenceFrame frame) {
    return PropagationError(PropagationErrorKind::UnsupportedReferenceFrame, frame);
}

PropagationError PropagationError::invalid_step_size(double step) {
    return PropagationError(PropagationErrorKind::InvalidStepSize, step);
}

PropagationError PropagationError::unsupported_tle_ephemeris_type(std::uint8_t type) {
    return PropagationError(PropagationErrorKind::UnsupportedTLEEphemerisType, type);
}

PropagationError PropagationError::of_element_set(PropagationErrorKind kind, std::uint32_t catalogue_number,
                                                  std::string text) {
    PropagationError error = with_text(kind, std::move(text));
    // Setting element_set_ makes message use the "Element set … propagation …" form instead of the
    // template.
    error.element_set_ = catalogue_number;
    return error;
}

PropagationError PropagationError::with_satellite_context(PropagationError error, std::string_view satellite_id,
                                                          const time::ModifiedJulianDate& epoch) {
    // Only the analytic kinds are reworded; any other error comes back as given.
    const std::string_view family = analytic_family(error.kind_);
    if (family.empty()) return error;
    // Clearing the catalogue number sends message to the template "{}", so the reworded text is
    // shown whole. For example, a failure text "eccentricity outside [0,1)" for satellite 42 reads
    // "Satellite 42 PPT3 propagation eccentricity outside [0,1) when propagated to …" with the
    // epoch's ISO form.
    error.element_set_.reset();
    // std::get requires a string payload; the analytic kinds get one through with_text.
    auto& text = std::get<std::string>(error.payload_);
    text = fmt::format("Satellite {} {} propagation {} when propagated to {}", satellite_id, family, text, epoch.to_iso());
    return error;
}

std::string_view PropagationError::text() const noexcept {
    const auto* text = std::get_if<std::string>(&payload_);
    return text ? std::string_view(*text) : std::string_view{};
}

std::string PropagationError::message() const {
    // The element-set form takes precedence over the space-weather flag and the template.
    if (element_set_) return fmt::format("Element set {} {} propagation {}", *element_set_, analytic_family(kind_), text());
    const std::string_view pattern = space_weather_ ? "Space-weather data is unavailable for propagation: {}"
                                                    : templates[static_cast<std::size_t>(kind_)];
    const auto slot = pattern.find("{}");
    // With no slot, GpuUnavailable with text "driver missing" gives "No GPU is available for
    // propagation: driver missing", and with empty text just the template.
    if (slot == std::string_view::npos) {
        // A reason given to a kind whose text has no place for one (why no GPU, say) follows it.
        const std::string_view reason = text();
        return reason.empty() ? std::string(pattern) : fmt::format("{}: {}", pattern, reason);
    }
    // Only the first "{}" is replaced; the rest of the template follows the payload unchanged.
    std::string out(pattern.substr(0, slot));
    out += display_payload(payload_);
    out += pattern.substr(slot + 2);
    return out;
}

std::string PropagationError::debug() const {
    const std::string payload = debug_payload(payload_);
    // A kind without payload prints as its bare name, with no parentheses.
    if (std::holds_alternative<std::monostate>(payload_)) return std::string(to_string(kind_));
    return fmt::format("{}({})", to_string(kind_), payload);
}

std::string PropagationError::debug_pretty() const {
    if (std::holds_alternative<std::monostate>(payload_)) return std::string(to_string(kind_));
    // Same as debug, but the payload sits on its own indented line followed by a comma and a
    // closing line.
    return fmt::format("{}(\n    {},\n)", to_string(kind_), debug_payload(payload_));
}

}  // namespace tarvelo::propagation
