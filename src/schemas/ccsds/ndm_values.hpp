#pragma once
// Readers and labels of the enumerated values of the CCSDS messages. Readers
// trim and raise ASCII case before comparing; errors carry the text as written.
#include <expected>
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
[[nodiscard]] std::expected<frames::ReferenceFrame, NdmError> parse_ndm_reference_frame(std::string_view text);
[[nodiscard]] std::expected<elements::CovarianceType, NdmError> parse_ndm_covariance_frame(std::string_view text);
[[nodiscard]] std::expected<time::TimeSystem, NdmError> parse_ndm_time_system(std::string_view text);

// The labels written: TEME, ITRF2000, EME2000, GCRF; PEF and RIC have none.
[[nodiscard]] std::expected<std::string_view, NdmError> ndm_reference_frame_label(frames::ReferenceFrame frame);
// TEME, EME2000, GCRF and RTN (Relative); other covariance types have none.
[[nodiscard]] std::expected<std::string_view, NdmError> ndm_covariance_frame_label(elements::CovarianceType type);

}  // namespace tarvelo::schemas::ccsds
