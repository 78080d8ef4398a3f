// OMMs and two-line element sets: the same SGP4 or SGP4-XP elements in TEME and UTC.
#include <cmath>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/text_util.hpp"
#include "schemas/ccsds/ndm_text.hpp"
#include "schemas/ccsds/omm.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

// Together these turn rev/day into rad/s and back: 15.5 rev/day times TWO_PI over SECONDS_PER_DAY
// is about 0.0011272 rad/s.
constexpr double TWO_PI = constants::TWO_PI;
constexpr double SECONDS_PER_DAY = 86400.0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Only the first two characters decide the year form: "05001A" gives "2005-001A". Text of two
// characters or fewer, such as "98", comes back only trimmed.
std::string tle_to_cospar_designator(std::string_view designator) {
    const std::string_view trimmed = elements::detail::trim(designator);
    if (trimmed.size() <= 2 || !is_digit(trimmed[0]) || !is_digit(trimmed[1])) return std::string(trimmed);
    const int yy = (trimmed[0] - '0') * 10 + (trimmed[1] - '0');
    return std::to_string(yy < 57 ? 2000 + yy : 1900 + yy) + "-" + std::string(trimmed.substr(2));
}

std::string tle_object_name(const elements::TLE& tle) {
    if (tle.name && !elements::detail::trim(*tle.name).empty()) return *tle.name;
    return std::to_string(tle.satellite_number);
}

std::string tle_object_id(const elements::TLE& tle) {
    std::string id = tle_to_cospar_designator(tle.international_designator);
    return id.empty() ? std::to_string(tle.satellite_number) : id;
}

std::string cospar_to_tle_designator(std::string_view object_id) {
    const auto dash = object_id.find('-');
    // The year form is taken only when the first dash sits at index 4 after four digits, which
    // also ensures at least five characters before indexes 0 to 3 and substr(5) are read;
    // "1998-067A" becomes "98" plus "067A".
    if (dash == 4 && is_digit(object_id[0]) && is_digit(object_id[1]) && is_digit(object_id[2]) &&
        is_digit(object_id[3]))
        return std::string(object_id.substr(2, 2)) + std::string(object_id.substr(5));
    return std::string(elements::detail::trim(object_id));
}

// Preconditions are checked in turn and the first failure is returned: TLE parameters present,
// center EARTH in any ASCII case, a modelled TEME frame, UTC, and a mean motion. Absent TLE
// parameters are reported as a missing NORAD_CAT_ID.
std::expected<elements::TLE, NdmError> OMM::to_tle() const {
    if (!tle_parameters) return std::unexpected(NdmError::missing_field("NORAD_CAT_ID", "omm tle parameters"));
    if (!equals_ignoring_ascii_case(metadata.center_name, "EARTH"))
        return std::unexpected(NdmError::unsupported_center(metadata.center_name));
    if (!metadata.reference_frame) return std::unexpected(NdmError::unsupported_frame(metadata.ref_frame_name));
    if (*metadata.reference_frame != frames::ReferenceFrame::TEME)
        return std::unexpected(NdmError::unsupported_frame(frames::to_string(*metadata.reference_frame)));
    if (metadata.time_system != time::TimeSystem::UTC)
        return std::unexpected(NdmError::unsupported_time_system(time::to_string(metadata.time_system)));
    if (!mean_elements.mean_motion) {
        return std::unexpected(NdmError::invalid_value(
            "MEAN_MOTION", "<absent>", "to_tle requires MEAN_MOTION; semi-major-axis-only OMM is unsupported"));
    }
    const OMMTLEParameters& parameters = *tle_parameters;
    const std::uint8_t type = parameters.ephemeris_type;
    if (type != 0 && type != 2 && type != 4) {
        return std::unexpected(NdmError::invalid_value("EPHEMERIS_TYPE", std::to_string(type),
                                                       "to_tle supports ephemeris types 0, 2, and 4"));
    }
    const auto theory = elements::keplerian_type_from_ephemeris_type(type);
    const double mu = elements::earth_mu_for_element_theory(theory);
    const double n = *mean_elements.mean_motion * TWO_PI / SECONDS_PER_DAY;
    // The negated test also catches NaN, such as the mean motion from_tle stores for a
    // non-positive semi-major axis, as well as zero and negative values.
    if (!(n > 0.0)) {
        return std::unexpected(NdmError::invalid_value("MEAN_MOTION", text::plain(*mean_elements.mean_motion),
                                                       "Mean motion must be positive"));
    }
    elements::TLE tle;
    tle.satellite_number = parameters.norad_cat_id;
    tle.classification = parameters.classification;
    // from_tle names an object without designator by its catalogue number.
    const bool no_designator = elements::detail::trim(metadata.object_id) == std::to_string(parameters.norad_cat_id);
    tle.international_designator = no_designator ? std::string() : cospar_to_tle_designator(metadata.object_id);
    tle.epoch = mean_elements.epoch;
    tle.ephemeris_type = type;
    tle.element_set_number = parameters.element_set_no;
    tle.inclination = mean_elements.inclination;
    tle.raan = mean_elements.ascending_node;
    tle.eccentricity = mean_elements.eccentricity;
    tle.argument_of_perigee = mean_elements.argument_of_periapsis;
    tle.mean_anomaly = mean_elements.mean_anomaly;
    // From n^2 a^3 = mu: with a mu of 398600 km^3/s^2 and n of 0.0011272 rad/s, mu / n^2 is about
    // 3.137e11 and the cube root about 6796 km.
    tle.semi_major_axis = std::cbrt(mu / (n * n));
    tle.revolution_number = parameters.rev_at_epoch;
    tle.mu = mu;
    tle.keplerian_type = theory;
    tle.name = metadata.object_name;
    tle.id = std::to_string(parameters.norad_cat_id);
    tle.force_terms.mean_motion_dot = parameters.mean_motion_dot;
    // The drag and higher-order terms follow MEAN_ELEMENT_THEORY, not EPHEMERIS_TYPE: SGP4 takes
    // BSTAR and MEAN_MOTION_DDOT, any other theory BTERM and AGOM, and an absent value becomes 0.
    if (metadata.mean_element_theory == MeanElementTheory::SGP4) {
        tle.force_terms.b_term = parameters.bstar.value_or(0.0);
        tle.force_terms.mean_motion_dot_dot = parameters.mean_motion_ddot.value_or(0.0);
    } else {
        tle.force_terms.b_term = parameters.bterm.value_or(0.0);
        tle.force_terms.agom = parameters.agom.value_or(0.0);
    }
    return tle;
}

OMM OMM::from_tle(const elements::TLE& tle, const NDMHeader& header) {
    OMM omm;
    omm.header = header;
    omm.metadata.object_name = tle_object_name(tle);
    omm.metadata.object_id = tle_object_id(tle);
    omm.metadata.center_name = "EARTH";
    // Type 4 maps to SGP4-XP and every other type to SGP4. The same test below picks BTERM and
    // AGOM over BSTAR and MEAN_MOTION_DDOT. Frame and time system keep their TEME and UTC
    // defaults.
    omm.metadata.mean_element_theory = tle.ephemeris_type == 4 ? MeanElementTheory::SGP4XP : MeanElementTheory::SGP4;
    OMMMeanElements& elements = omm.mean_elements;
    elements.epoch = tle.epoch;
    elements.eccentricity = tle.eccentricity;
    elements.inclination = tle.inclination;
    elements.ascending_node = tle.raan;
    elements.argument_of_periapsis = tle.argument_of_perigee;
    elements.mean_anomaly = tle.mean_anomaly;
    const double a = tle.semi_major_axis;
    // This is the inverse of to_tle: n = sqrt(mu / a^3) in rad/s, times SECONDS_PER_DAY over
    // TWO_PI for rev/day. A non-positive semi-major axis gives NaN rather than a division, and
    // to_tle later refuses that mean motion.
    elements.mean_motion =
        a > 0.0 ? std::sqrt(tle.mu / (a * a * a)) * SECONDS_PER_DAY / TWO_PI : std::numeric_limits<double>::quiet_NaN();
    OMMTLEParameters parameters;
    parameters.ephemeris_type = tle.ephemeris_type;
    parameters.classification = tle.classification;
    parameters.norad_cat_id = tle.satellite_number;
    parameters.element_set_no = tle.element_set_number;
    parameters.rev_at_epoch = tle.revolution_number;
    parameters.mean_motion_dot = tle.force_terms.mean_motion_dot;
    if (tle.ephemeris_type == 4) {
        parameters.bterm = tle.force_terms.b_term;
        parameters.agom = tle.force_terms.agom;
    } else {
        parameters.bstar = tle.force_terms.b_term;
        parameters.mean_motion_ddot = tle.force_terms.mean_motion_dot_dot;
    }
    omm.tle_parameters = parameters;
    return omm;
}

}  // namespace tarvelo::schemas::ccsds
