#pragma once
// The CCSDS Orbit Ephemeris Message: one or more segments, each a metadata
// block, states in the segment's frame and time system, and covariance
// records. Read from KVN or NDM/XML (both through one token reader), written
// to both, and converted to and from ephemerides.
//
// References:
//   CCSDS 502.0-B-3, Orbit Data Messages, Blue Book, April 2023 (section 5, the OEM).
//   CCSDS 505.0-B-3, XML Specification for Navigation Data Messages, Blue Book, 2023.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "elements/covariance_matrix.hpp"
#include "schemas/ccsds/ignored_keywords.hpp"
#include "schemas/ccsds/kvn_token.hpp"
#include "schemas/ccsds/ndm_error.hpp"
#include "schemas/ccsds/ndm_header.hpp"
#include "schemas/ccsds/xml_element.hpp"
#include "schemas/interpolation_method.hpp"

namespace tarvelo::schemas::ccsds {

struct OEMMetadata {
    std::vector<std::string> comments;
    std::string object_name;
    std::string object_id;
    std::string center_name;
    // Empty for a registry frame the system has no model of; ref_frame_name then names it.
    std::optional<frames::ReferenceFrame> reference_frame = frames::ReferenceFrame::TEME;
    std::string ref_frame_name;  // REF_FRAME as read when not its label; written back while it names the frame
    std::optional<time::ModifiedJulianDate> ref_frame_epoch;
    time::TimeSystem time_system = time::TimeSystem::UTC;
    time::ModifiedJulianDate start_time;
    std::optional<time::ModifiedJulianDate> useable_start_time;
    std::optional<time::ModifiedJulianDate> useable_stop_time;
    time::ModifiedJulianDate stop_time;
    std::optional<std::pair<InterpolationMethod, std::uint32_t>> interpolation;  // method, degree

    bool operator==(const OEMMetadata&) const = default;
};

struct OEMCovarianceRecord {
    time::ModifiedJulianDate epoch;
    elements::CovarianceMatrix covariance;
    std::string frame_name;  // COV_REF_FRAME as read when not its label (always for a frame without a model)

    bool operator==(const OEMCovarianceRecord&) const = default;
};

struct OEMSegment {
    OEMMetadata metadata;
    std::vector<elements::CartesianState> states;  // in the segment's frame and time system
    std::vector<OEMCovarianceRecord> covariance_records;

    // The segment starting at the META_START token `start`, and the index where
    // reading stopped (the next META_START, or the end). Metadata keywords it does
    // not read are added to `ignored`.
    [[nodiscard]] static std::expected<std::pair<OEMSegment, std::size_t>, NdmError> from_tokens(
        const std::vector<KvnToken>& tokens, std::size_t start, IgnoredKeywords& ignored);
};

struct OEM {
    NDMHeader header;
    std::vector<OEMSegment> segments;

    [[nodiscard]] static std::expected<OEM, NdmError> from_kvn(std::string_view text);
    [[nodiscard]] static std::expected<OEM, NdmError> from_tokens(const std::vector<KvnToken>& tokens);
    // One message; a combined <ndm> document must hold exactly one <oem>.
    [[nodiscard]] static std::expected<OEM, NdmError> from_xml(std::string_view text);
    // Every <oem> of a combined <ndm> document in order, or the one message of a plain document.
    [[nodiscard]] static std::expected<std::vector<OEM>, NdmError> all_from_xml(std::string_view text);
    [[nodiscard]] static std::expected<OEM, NdmError> from_xml_element(const XmlElement& message);
    // XML when the first character after byte-order marks and white space is "<".
    [[nodiscard]] static std::expected<OEM, NdmError> from_str_any(std::string_view text);

    [[nodiscard]] std::expected<std::string, NdmError> to_kvn() const;
    [[nodiscard]] std::expected<std::string, NdmError> to_xml() const;

    // One segment of the ephemeris' states in `frame`, tagged `system`. OBJECT_NAME is
    // `object_name`, else the ephemeris' satellite identifier.
    [[nodiscard]] static std::expected<OEM, NdmError> from_ephemeris(
        const elements::Ephemeris& ephemeris, frames::ReferenceFrame frame, time::TimeSystem system,
        NDMHeader header, std::string object_id, std::optional<std::string> object_name = std::nullopt);
    // One TEME ephemeris per segment (NORAD identifier 99999).
    [[nodiscard]] std::expected<std::vector<elements::Ephemeris>, NdmError> to_ephemerides() const;
};

// From 512 states on, the row formatting and the conversions run on the pool.
inline constexpr std::size_t OEM_PARALLEL_STATES = 512;

// The data line of one state: epoch, position, velocity and, when
// `with_acceleration` and the state has one, acceleration, each number in its
// shortest form that reads back exactly. The epoch is written in the segment's
// time system `system` when given (format_ndm_epoch), else in its own.
[[nodiscard]] std::string format_state_row(const elements::CartesianState& state, bool with_acceleration = true,
                                           std::optional<time::TimeSystem> system = std::nullopt);
[[nodiscard]] XmlElement state_vector_element(const elements::CartesianState& state, bool with_acceleration = true,
                                              std::optional<time::TimeSystem> system = std::nullopt);
// Whether a segment's lines carry accelerations: only when every state has one.
// Readers take a segment's shape from its first line, so one shape for all lines
// (an integrated ephemeris has none at its initial state).
[[nodiscard]] bool writes_accelerations(const std::vector<elements::CartesianState>& states);

// Fails when the finals table cannot place the epoch (ITRF transforms need it).
[[nodiscard]] std::expected<void, NdmError> itrf_eop_guard(const time::ModifiedJulianDate& epoch);
[[nodiscard]] std::expected<elements::CartesianState, NdmError> ephemeris_state_to_oem(
    const elements::CartesianState& state, frames::ReferenceFrame frame, time::TimeSystem system);
[[nodiscard]] std::expected<elements::CartesianState, NdmError> oem_state_to_teme(
    const elements::CartesianState& state, frames::ReferenceFrame segment_frame);

}  // namespace tarvelo::schemas::ccsds
