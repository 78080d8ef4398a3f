#pragma once
// The CCSDS Conjunction Data Message: one close approach between two objects.
// The message carries metres; the records hold km, km/s and km-based
// covariances, except the OD and additional parameters, kept in file units.
//
// References:
//   CCSDS 508.0-B-1, Conjunction Data Message, Blue Book, June 2013 (with Technical
//   Corrigendum 1, 2018).
//   CCSDS 505.0-B-3, XML Specification for Navigation Data Messages, Blue Book, 2023.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/tle.hpp"
#include "schemas/ccsds/kvn_token.hpp"
#include "schemas/ccsds/ndm_error.hpp"
#include "schemas/ccsds/xml_element.hpp"
#include "schemas/cdm_covariance_method.hpp"
#include "schemas/cdm_maneuverable.hpp"

namespace tarvelo::schemas::ccsds {

struct CDMHeader {
    std::vector<std::string> comments;
    std::string message_version;
    time::ModifiedJulianDate creation_date;  // UTC
    std::string originator;
    std::optional<std::string> message_for;
    std::string message_id;

    bool operator==(const CDMHeader&) const = default;
};

using RtnVector = std::array<double, 3>;  // radial, transverse, normal

struct CDMRelativeMetadata {
    std::vector<std::string> comments;
    time::ModifiedJulianDate tca;
    double miss_distance = 0.0;             // km
    std::optional<double> relative_speed;   // km/s
    std::optional<RtnVector> relative_position;  // km, object 1's RTN axes
    std::optional<RtnVector> relative_velocity;  // km/s
    std::optional<time::ModifiedJulianDate> start_screen_period;
    std::optional<time::ModifiedJulianDate> stop_screen_period;
    std::optional<std::string> screen_volume_frame;
    std::optional<std::string> screen_volume_shape;
    std::optional<double> screen_volume_x;  // km
    std::optional<double> screen_volume_y;
    std::optional<double> screen_volume_z;
    std::optional<time::ModifiedJulianDate> screen_entry_time;
    std::optional<time::ModifiedJulianDate> screen_exit_time;
    std::optional<double> collision_probability;
    std::optional<std::string> collision_probability_method;

    bool operator==(const CDMRelativeMetadata&) const = default;
};

struct CDMODParameters {
    std::optional<time::ModifiedJulianDate> time_lastob_start;
    std::optional<time::ModifiedJulianDate> time_lastob_end;
    std::optional<double> recommended_od_span;  // days
    std::optional<double> actual_od_span;       // days
    std::optional<std::uint32_t> obs_available;
    std::optional<std::uint32_t> obs_used;
    std::optional<std::uint32_t> tracks_available;
    std::optional<std::uint32_t> tracks_used;
    std::optional<double> residuals_accepted;  // percent
    std::optional<double> weighted_rms;

    bool operator==(const CDMODParameters&) const = default;
};

struct CDMAdditionalParameters {
    std::optional<double> area_pc;              // m^2
    std::optional<double> cd_area_over_mass;    // m^2/kg
    std::optional<double> cr_area_over_mass;    // m^2/kg
    std::optional<double> thrust_acceleration;  // m/s^2
    std::optional<double> sedr;                 // W/kg

    bool operator==(const CDMAdditionalParameters&) const = default;
};

struct CDMObjectData {
    std::vector<std::string> comments;
    std::string object_designator;
    std::string catalog_name;
    std::string object_name;
    std::string international_designator;
    std::optional<std::string> object_type;
    std::optional<std::string> operator_organization;
    std::string ephemeris_name;
    CDMCovarianceMethod covariance_method = CDMCovarianceMethod::Calculated;
    CDMManeuverable maneuverable = CDMManeuverable::NotApplicable;
    std::optional<std::string> gravity_model;
    std::optional<std::string> atmospheric_model;
    std::optional<std::string> n_body_perturbations;
    std::optional<bool> solar_rad_pressure;
    std::optional<bool> earth_tides;
    std::optional<bool> intrack_thrust;
    // Empty for a registry frame the system has no model of; ref_frame_name then names it.
    std::optional<frames::ReferenceFrame> reference_frame = frames::ReferenceFrame::TEME;
    std::string ref_frame_name;  // REF_FRAME as read when not its label; written back while it names the frame
    std::optional<CDMODParameters> od_parameters;
    std::optional<CDMAdditionalParameters> additional_parameters;
    elements::CartesianState state;         // at TCA, km and km/s
    elements::CovarianceMatrix covariance;  // Relative, km-based

    // An object at `state`. Its identity comes from `tle` when given: OBJECT_DESIGNATOR
    // the catalogue number, OBJECT_NAME the TLE's name (else the catalogue number),
    // INTERNATIONAL_DESIGNATOR tle_object_id (the designator in COSPAR form, else the
    // catalogue number, as OMM.from_tle writes OBJECT_ID). Without a TLE those fields stay
    // empty for the caller to fill: the writers refuse an empty identity. CATALOG_NAME is
    // "SATCAT", EPHEMERIS_NAME "NONE".
    [[nodiscard]] static CDMObjectData from_state(const elements::CartesianState& state,
                                                  elements::CovarianceMatrix covariance,
                                                  const elements::TLE* tle = nullptr);
};

struct CDM {
    CDMHeader header;
    CDMRelativeMetadata relative_metadata;
    CDMObjectData object1;
    CDMObjectData object2;

    [[nodiscard]] static std::expected<CDM, NdmError> from_kvn(std::string_view text);
    [[nodiscard]] static std::expected<CDM, NdmError> from_tokens(const std::vector<KvnToken>& tokens);
    // One message; a combined <ndm> document must hold exactly one <cdm>.
    [[nodiscard]] static std::expected<CDM, NdmError> from_xml(std::string_view text);
    // Every <cdm> of a combined <ndm> document in order, or the one message of a plain document.
    [[nodiscard]] static std::expected<std::vector<CDM>, NdmError> all_from_xml(std::string_view text);
    [[nodiscard]] static std::expected<CDM, NdmError> from_xml_element(const XmlElement& message);
    [[nodiscard]] static std::expected<CDM, NdmError> from_str_any(std::string_view text);
    [[nodiscard]] std::expected<std::string, NdmError> to_kvn() const;
    [[nodiscard]] std::expected<std::string, NdmError> to_xml() const;

    // Two states at TCA (one frame, both with velocity) and their covariances; each
    // object's identity from its TLE when given (CDMObjectData::from_state).
    [[nodiscard]] static std::expected<CDM, NdmError> from_conjunction(
        const CDMHeader& header, const time::ModifiedJulianDate& tca, const elements::CartesianState& state1,
        const elements::CartesianState& state2, const elements::CovarianceMatrix& covariance1,
        const elements::CovarianceMatrix& covariance2, std::optional<double> collision_probability,
        const elements::TLE* tle1 = nullptr, const elements::TLE* tle2 = nullptr);
};

// The covariance keywords in lower-triangle order over (R, T, N, RDOT, TDOT, NDOT).
inline constexpr std::array<std::string_view, 21> CDM_COVARIANCE_KEYWORDS = {
    "CR_R",    "CT_R",       "CT_T",    "CN_R",    "CN_T",    "CN_N",       "CRDOT_R",
    "CRDOT_T", "CRDOT_N",    "CRDOT_RDOT", "CTDOT_R", "CTDOT_T", "CTDOT_N", "CTDOT_RDOT",
    "CTDOT_TDOT", "CNDOT_R", "CNDOT_T", "CNDOT_N", "CNDOT_RDOT", "CNDOT_TDOT", "CNDOT_NDOT"};

}  // namespace tarvelo::schemas::ccsds
