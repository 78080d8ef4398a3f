/*
 * Turns enumerated message texts into the system's values and back. Every reader upper-cases the
 * trimmed text, compares it with fixed spellings, and puts the untouched text in its error. Frame
 * readers try the modelled frames first, then the registry lists, which yield an unmodelled marker
 * instead of failing. The writers prefer the name that was read whenever it still parses to the
 * frame held, so a realisation such as ITRF1997 survives a round trip. The kept_*_name functions
 * drop a read name that equals the label the writer would produce anyway.
 */
#include "schemas/ccsds/ndm_values.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "elements/text_util.hpp"
#include "schemas/ccsds/ndm_text.hpp"

namespace tarvelo::schemas::ccsds {

using elements::CovarianceType;
using frames::ReferenceFrame;

namespace {

// Celestial-body frames of the registry that no frame of the system models.
constexpr std::array<std::string_view, 9> UNMODELLED_BODY_FRAMES = {
    "B1950", "GRC", "GTOD", "MCI", "MOD", "TDR", "TEMEOFDATE", "TEMEOFEPOCH", "TOD"};
// Orbit-relative frames of the registry (covariance axes) besides RTN, RSW and RIC,
// which are the RIC axes of the system.
constexpr std::array<std::string_view, 21> UNMODELLED_ORBIT_FRAMES = {
    "EQW_INERTIAL", "LVLH",         "LVLH_INERTIAL", "LVLH_ROTATING", "NSW_INERTIAL", "NSW_ROTATING",
    "NTW",          "NTW_INERTIAL", "NTW_ROTATING",  "PQW_INERTIAL",  "QSW",          "RSW_INERTIAL",
    "RSW_ROTATING", "SEZ_INERTIAL", "SEZ_ROTATING",  "TNW",           "TNW_INERTIAL", "TNW_ROTATING",
    "UVW",          "VNC_INERTIAL", "VNC_ROTATING"};

// `upper` must already be trimmed and upper case, because the lists hold only upper-case names and
// the comparison is exact.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view upper) {
    return std::ranges::find(names, upper) != names.end();
}

// A frame without a model goes out under the name it came in with, which must be a registry name.
std::expected<std::string, NdmError> unmodelled_frame_text(std::string_view name_read, bool registered) {
    // The caller decides registration. The text is returned trimmed but in its original case.
    if (!registered) return std::unexpected(NdmError::unsupported_frame(name_read));
    return std::string(elements::detail::trim(name_read));
}

}  // namespace

std::expected<CDMManeuverable, NdmError> parse_cdm_maneuverable(std::string_view text) {
    const std::string upper = trimmed_upper(text);
    if (upper == "YES") return CDMManeuverable::Yes;
    if (upper == "NO") return CDMManeuverable::No;
    if (upper == "N/A") return CDMManeuverable::NotApplicable;
    return std::unexpected(NdmError::invalid_value("MANEUVERABLE", text, "expected YES, NO, or N/A"));
}

std::expected<CDMCovarianceMethod, NdmError> parse_cdm_covariance_method(std::string_view text) {
    const std::string upper = trimmed_upper(text);
    if (upper == "CALCULATED") return CDMCovarianceMethod::Calculated;
    if (upper == "DEFAULT") return CDMCovarianceMethod::Default;
    return std::unexpected(NdmError::invalid_value("COVARIANCE_METHOD", text, "expected CALCULATED or DEFAULT"));
}

std::expected<MeanElementTheory, NdmError> parse_mean_element_theory(std::string_view text) {
    const std::string upper = trimmed_upper(text);
    // The SGP/SGP4 and SGP4-XP spellings are also accepted; an unknown theory is reported as
    // UnsupportedTheory, not InvalidValue.
    if (upper == "SGP4" || upper == "SGP/SGP4") return MeanElementTheory::SGP4;
    if (upper == "SGP4XP" || upper == "SGP4-XP") return MeanElementTheory::SGP4XP;
    return std::unexpected(NdmError::unsupported_theory(text));
}

std::expected<InterpolationMethod, NdmError> parse_interpolation_method(std::string_view text) {
    const std::string upper = trimmed_upper(text);
    if (upper == "LINEAR") return InterpolationMethod::Linear;
    if (upper == "LAGRANGE") return InterpolationMethod::Lagrange;
    if (upper == "HERMITE") return InterpolationMethod::Hermite;
    return std::unexpected(NdmError::invalid_value("INTERPOLATION", text, "expected LINEAR, LAGRANGE, or HERMITE"));
}

std::expected<ReferenceFrame, NdmError> parse_ndm_reference_frame(std::string_view text) {
    const std::string upper = trimmed_upper(text);
    if (upper == "TEME") return ReferenceFrame::TEME;
    // "GCRF" and any text beginning with ICRF, such as ICRF2 or ICRF3, all become GCRS.
    if (upper == "GCRF" || upper.starts_with("ICRF")) return ReferenceFrame::GCRS;  // ICRF, ICRF2, ICRF3
    if (upper == "J2000" || upper == "EME2000") return ReferenceFrame::J2000;
    // Any text beginning with ITRF (ITRF-93, ITRF2020) collapses to the single ITRF frame; the
    // realisation is preserved only through the name that was read.
    if (upper.starts_with("ITRF")) return ReferenceFrame::ITRF;
    return std::unexpected(NdmError::unsupported_frame(text));
}

std::expected<CovarianceType, NdmError> parse_ndm_covariance_frame(std::string_view text) {
    const std::string upper = trimmed_upper(text);
    // Three registry names give the same Relative type.
    if (upper == "RTN" || upper == "RSW" || upper == "RIC") return CovarianceType::Relative;
    if (upper == "TEME") return CovarianceType::InertialTeme;
    if (upper == "GCRF" || upper.starts_with("ICRF")) return CovarianceType::InertialGcrs;
    if (upper == "J2000" || upper == "EME2000") return CovarianceType::InertialJ2000;
    if (upper.starts_with("ITRF")) return ITRF_COVARIANCE;
    return std::unexpected(NdmError::unsupported_frame(text));
}

bool is_registry_reference_frame(std::string_view text) {
    // Modelled names are tried first, then the unmodelled body list.
    return parse_ndm_reference_frame(text).has_value() || listed(UNMODELLED_BODY_FRAMES, trimmed_upper(text));
}

bool is_registry_covariance_frame(std::string_view text) {
    // The covariance registry covers every reference-frame name plus the orbit-relative list.
    return parse_ndm_covariance_frame(text).has_value() || is_registry_reference_frame(text) ||
           listed(UNMODELLED_ORBIT_FRAMES, trimmed_upper(text));
}

// Order: a modelled frame, then nullopt for a registry-only frame. For other text the first
// parse's UnsupportedFrame is returned, carrying the text as written.
std::expected<std::optional<ReferenceFrame>, NdmError> read_ndm_reference_frame(std::string_view text) {
    auto frame = parse_ndm_reference_frame(text);
    if (frame) return *frame;
    if (is_registry_reference_frame(text)) return std::nullopt;
    return std::unexpected(std::move(frame.error()));
}

std::expected<CovarianceType, NdmError> read_ndm_covariance_frame(std::string_view text) {
    auto type = parse_ndm_covariance_frame(text);
    if (type) return *type;
    if (is_registry_covariance_frame(text)) return UNMODELLED_COVARIANCE;
    return std::unexpected(std::move(type.error()));
}

std::expected<time::TimeSystem, NdmError> parse_ndm_time_system(std::string_view text) {
    const std::string upper = trimmed_upper(text);
    for (const auto system : {time::TimeSystem::UTC, time::TimeSystem::TAI, time::TimeSystem::TT,
                              time::TimeSystem::UT1, time::TimeSystem::TDB, time::TimeSystem::GPS})
        if (upper == time::to_string(system)) return system;
    return std::unexpected(NdmError::unsupported_time_system(text));
}

std::expected<std::string_view, NdmError> ndm_reference_frame_label(ReferenceFrame frame) {
    switch (frame) {
        case ReferenceFrame::TEME: return "TEME";
        // Every ITRF realisation is written as ITRF2000 unless the name that was read is kept.
        case ReferenceFrame::ITRF: return "ITRF2000";
        case ReferenceFrame::J2000: return "EME2000";
        case ReferenceFrame::GCRS: return "GCRF";
        // Frames without a label fail with UnsupportedFrame, named by frames::to_string.
        default: return std::unexpected(NdmError::unsupported_frame(frames::to_string(frame)));
    }
}

std::expected<std::string_view, NdmError> ndm_covariance_frame_label(CovarianceType type) {
    if (type == CovarianceType::Relative) return "RTN";
    // Equinoctial has no frame name to write.
    if (type == CovarianceType::Equinoctial) return std::unexpected(NdmError::unsupported_frame("EQUINOCTIAL"));
    // The remaining types are labelled through their inertial frame, so they share the
    // reference-frame labels.
    const auto frame = elements::inertial_frame(type).value();
    if (frame == ReferenceFrame::TEME || frame == ReferenceFrame::J2000 || frame == ReferenceFrame::GCRS ||
        frame == ReferenceFrame::ITRF)
        return ndm_reference_frame_label(frame);
    return std::unexpected(NdmError::unsupported_frame(frames::to_string(frame)));
}

std::expected<std::string, NdmError> ndm_reference_frame_text(std::optional<ReferenceFrame> frame,
                                                              std::string_view name_read) {
    if (!frame) return unmodelled_frame_text(name_read, is_registry_reference_frame(name_read));
    auto label = ndm_reference_frame_label(*frame);
    if (!label) return std::unexpected(std::move(label.error()));
    const auto read = parse_ndm_reference_frame(name_read);
    // Example with frame ITRF: name_read "ITRF1997" parses to ITRF and is returned as passed,
    // while an empty or unparsable name_read gives "ITRF2000". A name that parses to a different
    // frame also falls back to the label.
    return std::string(read && *read == frame ? name_read : *label);
}

std::expected<std::string, NdmError> ndm_covariance_frame_text(CovarianceType type, std::string_view name_read) {
    if (type == UNMODELLED_COVARIANCE) return unmodelled_frame_text(name_read, is_registry_covariance_frame(name_read));
    auto label = ndm_covariance_frame_label(type);
    if (!label) return std::unexpected(std::move(label.error()));
    const auto read = parse_ndm_covariance_frame(name_read);
    // Example with Relative: a read "RSW" is written back as "RSW", while an empty name gives
    // "RTN".
    return std::string(read && *read == type ? name_read : *label);
}

std::string kept_reference_frame_name(std::string_view text, std::optional<ReferenceFrame> frame) {
    const std::string_view name = elements::detail::trim(text);
    if (!frame) return std::string(name);
    const auto label = ndm_reference_frame_label(*frame);
    // The name is dropped only when the trimmed text equals the label byte for byte: "GCRF" gives
    // an empty string, while "gcrf" and "ICRF3" are kept.
    return label && *label == name ? std::string() : std::string(name);
}

std::string kept_covariance_frame_name(std::string_view text, CovarianceType type) {
    const std::string_view name = elements::detail::trim(text);
    const auto label = ndm_covariance_frame_label(type);
    // The name is kept whenever the type has no label or the text differs from it, so the writer
    // can restore it.
    return label && *label == name ? std::string() : std::string(name);
}

}  // namespace tarvelo::schemas::ccsds
