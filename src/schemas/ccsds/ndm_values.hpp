#pragma once
// Readers and labels of the enumerated values of the CCSDS messages. Readers
// trim and raise ASCII case before comparing; errors carry the text as written.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "elements/covariance_type.hpp"
#include "frames/reference_frame.hpp"
#include "schemas/ccsds/ndm_error.hpp"
#include "schemas/cdm_covariance_method.hpp"
#include "schemas/cdm_maneuverable.hpp"
#include "schemas/interpolation_method.hpp"
#include "schemas/mean_element_theory.hpp"
#include "time/time_system.hpp"

namespace tarvelo::schemas::ccsds {

[[nodiscard]] std::expected<CDMManeuverable, NdmError> parse_cdm_maneuverable(std::string_view text);
[[nodiscard]] std::expected<CDMCovarianceMethod, NdmError> parse_cdm_covariance_method(std::string_view text);
[[nodiscard]] std::expected<MeanElementTheory, NdmError> parse_mean_element_theory(std::string_view text);
[[nodiscard]] std::expected<InterpolationMethod, NdmError> parse_interpolation_method(std::string_view text);
// TEME; GCRF or an ICRF realisation ("ICRF", "ICRF3"); EME2000 or J2000; every ITRF
// realisation ("ITRF", "ITRF-93", "ITRF1997", "ITRF2020") as ITRF.
[[nodiscard]] std::expected<frames::ReferenceFrame, NdmError> parse_ndm_reference_frame(std::string_view text);
// RTN, RSW or RIC (Relative); TEME, GCRF or ICRF*, EME2000 or J2000 (inertial); an
// ITRF realisation (ITRF_COVARIANCE).
[[nodiscard]] std::expected<elements::CovarianceType, NdmError> parse_ndm_covariance_frame(std::string_view text);
// The covariance type of a covariance in ITRF axes: the inertial code of the ITRF
// frame. The system transforms no covariance from it; messages carry it unchanged.
inline constexpr auto ITRF_COVARIANCE = static_cast<elements::CovarianceType>(frames::ReferenceFrame::ITRF);

// Frames of the CCSDS registries that a message may name although the system has no
// model of them (TOD, MOD, GTOD, TDR, GRC, MCI, B1950, TEME of date or epoch; for
// covariances also the orbit-relative frames TNW, LVLH, UVW, ...). Messages carry them
// by name; states and covariances held in one are tagged RIC, a tag that every
// transform to or from an absolute frame refuses, so none passes for a modelled frame.
inline constexpr auto UNMODELLED_STATE_FRAME = frames::ReferenceFrame::RIC;
inline constexpr auto UNMODELLED_COVARIANCE = static_cast<elements::CovarianceType>(frames::ReferenceFrame::RIC);
// A celestial-body frame of the registry (trimmed, any case), modelled or not.
[[nodiscard]] bool is_registry_reference_frame(std::string_view text);
// A celestial-body or orbit-relative frame of the registries, modelled or not.
[[nodiscard]] bool is_registry_covariance_frame(std::string_view text);
// The modelled frame of a REF_FRAME value, nothing for a registry frame without a model;
// any other text fails as parse_ndm_reference_frame does.
[[nodiscard]] std::expected<std::optional<frames::ReferenceFrame>, NdmError> read_ndm_reference_frame(
    std::string_view text);
// The covariance type of a COV_REF_FRAME value, UNMODELLED_COVARIANCE for a registry
// frame without a model; any other text fails as parse_ndm_covariance_frame does.
[[nodiscard]] std::expected<elements::CovarianceType, NdmError> read_ndm_covariance_frame(std::string_view text);
[[nodiscard]] std::expected<time::TimeSystem, NdmError> parse_ndm_time_system(std::string_view text);

// The labels written: TEME, ITRF2000, EME2000, GCRF; PEF and RIC have none.
[[nodiscard]] std::expected<std::string_view, NdmError> ndm_reference_frame_label(frames::ReferenceFrame frame);
// TEME, EME2000, GCRF, ITRF2000 and RTN (Relative); other covariance types have none.
[[nodiscard]] std::expected<std::string_view, NdmError> ndm_covariance_frame_label(elements::CovarianceType type);
// The frame text written: `name_read` when a message gave one and it still names
// the frame held, so that a frame goes out under the name it came in with (ITRF1997
// stays ITRF1997); else the label. Frames without a label fail as above. Without a
// modelled frame (or with UNMODELLED_COVARIANCE) the text is `name_read`, which must
// name a registry frame.
[[nodiscard]] std::expected<std::string, NdmError> ndm_reference_frame_text(
    std::optional<frames::ReferenceFrame> frame, std::string_view name_read);
[[nodiscard]] std::expected<std::string, NdmError> ndm_covariance_frame_text(elements::CovarianceType type,
                                                                            std::string_view name_read);
// The name a reader keeps: the trimmed text as read, or nothing when it is the
// label that the writers give the frame anyway (never for a frame without a model).
[[nodiscard]] std::string kept_reference_frame_name(std::string_view text,
                                                    std::optional<frames::ReferenceFrame> frame);
[[nodiscard]] std::string kept_covariance_frame_name(std::string_view text, elements::CovarianceType type);

}  // namespace tarvelo::schemas::ccsds
