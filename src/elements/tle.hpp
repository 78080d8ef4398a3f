#pragma once
// A two-line element set: the parsed record of a mean-element orbit.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "elements/classification.hpp"
#include "elements/error.hpp"
#include "elements/keplerian_state.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::elements {

// Drag and perturbation terms; which columns fill them depends on the ephemeris type.
struct TLEForceTerms {
    double mean_motion_dot = 0.0;      // (rev/day)/day
    double mean_motion_dot_dot = 0.0;  // (rev/day)/day^2, the outgassing term for type 6
    double b_term = 0.0;               // 1/earth radii
    std::optional<double> agom;        // m^2/kg, ephemeris types 4 and 6
    friend bool operator==(const TLEForceTerms&, const TLEForceTerms&) = default;
};

struct TLE {
    std::uint32_t satellite_number = 0;
    Classification classification = Classification::Unclassified;
    std::string international_designator;  // 8 bytes as written, blanks kept
    time::ModifiedJulianDate epoch;        // UTC
    TLEForceTerms force_terms;
    std::uint8_t ephemeris_type = 0;
    std::uint32_t element_set_number = 0;
    double inclination = 0.0;          // rad
    double raan = 0.0;                 // rad
    double eccentricity = 0.0;
    double argument_of_perigee = 0.0;  // rad
    double mean_anomaly = 0.0;         // rad
    double semi_major_axis = 0.0;      // km
    std::uint32_t revolution_number = 0;
    double mu = 0.0;  // km^3/s^2 of the element theory
    KeplerianType keplerian_type = KeplerianType::MeanKozaiGP;
    std::optional<std::string> name;
    std::string id;  // random UUID version 4 made at every parse

    // Reads the two lines (checksums are not tested); the name is stored unchanged.
    [[nodiscard]] static std::expected<TLE, ElementsError> parse(std::string_view line1, std::string_view line2,
                                                                std::optional<std::string> name = std::nullopt);

    // The lines rebuilt from the fields, 69 characters with their checksums.
    [[nodiscard]] std::expected<std::string, ElementsError> line1() const;
    [[nodiscard]] std::expected<std::string, ElementsError> line2() const;

    // Mean motion in rev/day and period in s from a and mu (NaN when a <= 0).
    [[nodiscard]] double mean_motion() const;
    [[nodiscard]] double period() const;

    // The stored epoch, elements, mu and element theory.
    [[nodiscard]] KeplerianState keplerian_state() const;
};

// A new random UUID version 4, lowercase hyphenated.
[[nodiscard]] std::string new_uuid_v4();

}  // namespace tarvelo::elements
