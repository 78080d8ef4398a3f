#pragma once
// The CCSDS Orbit Mean-Elements Message: one object's mean elements at an
// epoch, with optional two-line element set parameters, covariance and
// user-defined parameters. Both encodings go through one token parser.
//
// References:
//   CCSDS 502.0-B-3, Orbit Data Messages, Blue Book, April 2023 (section 4, the OMM).
//   CCSDS 505.0-B-3, XML Specification for Navigation Data Messages, Blue Book, 2023.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elements/classification.hpp"
#include "elements/tle.hpp"
#include "elements/covariance_matrix.hpp"
#include "schemas/ccsds/kvn_token.hpp"
#include "schemas/ccsds/ndm_error.hpp"
#include "schemas/ccsds/ndm_header.hpp"
#include "schemas/ccsds/xml_element.hpp"
#include "schemas/mean_element_theory.hpp"

namespace tarvelo::schemas::ccsds {

struct OMMMetadata {
    std::vector<std::string> comments;
    std::string object_name;
    std::string object_id;
    std::string center_name;
    // Empty for a registry frame the system has no model of; ref_frame_name then names it.
    std::optional<frames::ReferenceFrame> reference_frame = frames::ReferenceFrame::TEME;
    std::string ref_frame_name;  // REF_FRAME as read when not its label; written back while it names the frame
    time::TimeSystem time_system = time::TimeSystem::UTC;
    MeanElementTheory mean_element_theory = MeanElementTheory::SGP4;

    bool operator==(const OMMMetadata&) const = default;
};

// Angles in radians; mean motion in rev/day.
struct OMMMeanElements {
    time::ModifiedJulianDate epoch;
    std::optional<double> mean_motion;
    std::optional<double> semi_major_axis;  // km
    double eccentricity = 0.0;
    double inclination = 0.0;
    double ascending_node = 0.0;
    double argument_of_periapsis = 0.0;
    double mean_anomaly = 0.0;
    std::optional<double> gm;  // km^3/s^2

    bool operator==(const OMMMeanElements&) const = default;
};

struct OMMTLEParameters {
    std::uint8_t ephemeris_type = 0;
    elements::Classification classification = elements::Classification::Unclassified;
    std::uint32_t norad_cat_id = 0;
    std::uint32_t element_set_no = 0;
    std::uint32_t rev_at_epoch = 0;
    std::optional<double> bstar;  // 1/Earth radii (SGP4)
    std::optional<double> bterm;  // m^2/kg (SGP4-XP)
    double mean_motion_dot = 0.0;  // rev/day^2
    std::optional<double> mean_motion_ddot;  // rev/day^3 (SGP4)
    std::optional<double> agom;  // m^2/kg (SGP4-XP)

    bool operator==(const OMMTLEParameters&) const = default;
};

struct OMM {
    NDMHeader header;
    OMMMetadata metadata;
    OMMMeanElements mean_elements;
    std::optional<OMMTLEParameters> tle_parameters;
    std::optional<elements::CovarianceMatrix> covariance;
    std::string covariance_frame_name;  // COV_REF_FRAME as read when not its label
    std::vector<std::pair<std::string, std::string>> user_defined;

    [[nodiscard]] static std::expected<OMM, NdmError> from_kvn(std::string_view text);
    [[nodiscard]] static std::expected<OMM, NdmError> parse_tokens(const std::vector<KvnToken>& tokens);
    // One message; a combined <ndm> document must hold exactly one <omm>.
    [[nodiscard]] static std::expected<OMM, NdmError> from_xml(std::string_view text);
    // Every <omm> of a combined <ndm> document in order (the public GP catalogue's
    // form), or the one message of a plain document.
    [[nodiscard]] static std::expected<std::vector<OMM>, NdmError> all_from_xml(std::string_view text);
    [[nodiscard]] static std::expected<OMM, NdmError> from_xml_element(const XmlElement& message);
    [[nodiscard]] static std::expected<OMM, NdmError> from_str_any(std::string_view text);
    [[nodiscard]] std::expected<std::string, NdmError> to_kvn() const;
    // The root element; write_xml_document gives the text.
    [[nodiscard]] std::expected<XmlElement, NdmError> to_xml() const;

    // SGP4 or SGP4-XP elements in TEME and UTC as a two-line element set. The
    // designator is OBJECT_ID in TLE form (cospar_to_tle_designator); an OBJECT_ID
    // that is the catalogue number, as from_tle writes for a TLE without designator,
    // gives the blank designator back.
    [[nodiscard]] std::expected<elements::TLE, NdmError> to_tle() const;
    // Identities: OBJECT_NAME is tle_object_name, OBJECT_ID tle_object_id (a blank
    // OBJECT_ID is refused by the writers, and by peer readers such as sgp4's).
    [[nodiscard]] static OMM from_tle(const elements::TLE& tle, const NDMHeader& header);

    bool operator==(const OMM&) const = default;
};

// "1998-067A" -> "98067A"; any other text trimmed.
[[nodiscard]] std::string cospar_to_tle_designator(std::string_view object_id);
// "98067A" -> "1998-067A" (years 57 to 99 in the 1900s); a designator without a
// two-digit year is trimmed, a blank one gives the empty text.
[[nodiscard]] std::string tle_to_cospar_designator(std::string_view designator);
// The TLE's name, else (none, or a blank one) its catalogue number.
[[nodiscard]] std::string tle_object_name(const elements::TLE& tle);
// The TLE's international designator in COSPAR form, else (a blank one) its catalogue number.
[[nodiscard]] std::string tle_object_id(const elements::TLE& tle);

}  // namespace tarvelo::schemas::ccsds
