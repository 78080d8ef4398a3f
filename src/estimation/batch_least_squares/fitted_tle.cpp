/*
 * Turns an equinoctial estimate into a TLE record. The identity fields come from the catalogue
 * number or the a priori, the elements become classical angles wrapped into the positive range,
 * and for MeanBrouwerGP the axis passes through brouwer_stored_axis. The gravitational parameter
 * depends on the theory: EGM96 for MeanBrouwerXP, WGS-72 for the others.
 */
#include "estimation/batch_least_squares/fitted_tle.hpp"

#include <cmath>

#include "common/uuid.hpp"
#include "estimation/filters/filter_state_vector.hpp"

namespace tarvelo::estimation {
namespace {

using elements::KeplerianType;

// The axis whose two-body mean motion is n'' = n / (1 + δ0), the SGP4 initialisation's
// correction of the mean motion n of `a`. WGS-72: μ and an Earth radius of 6378.135 km.
double brouwer_stored_axis(double a, double e, double i) {
    const double mu = elements::WGS72_EARTH_MU;
    // The two-body mean motion of the fitted axis.
    const double n = std::sqrt(mu / (a * a * a));
    const double ke = std::sqrt(mu / 259466397448.73962);  // 6378.135³ km³
    // a1 is the axis in Earth radii: ke = sqrt(μ/R³), so (ke/n)^(2/3) = a/R.
    const double a1 = std::pow(ke / n, 2.0 / 3.0);
    const double cos_i = std::cos(i);
    const double k = 0.000811962 * (3.0 * cos_i * cos_i - 1.0);
    const double beta2 = 1.0 - e * e;
    const double beta3 = beta2 * std::sqrt(beta2);
    const double d1 = k / (beta3 * a1 * a1);
    // a0 refines a1 by a series in d1. d0 is then taken again from a0, the value that divides n.
    const double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 1.654320987654321 * d1)));
    const double d0 = k / (beta3 * a0 * a0);
    const double n2 = n / (1.0 + d0);
    // μ brings the result back to km. A non-positive n'' leaves the axis unchanged.
    return n2 > 0.0 ? std::cbrt(mu / (n2 * n2)) : a;
}

}  // namespace

elements::TLE fitted_tle_from_estimate(const elements::EquinoctialElements& estimate,
                                       const time::ModifiedJulianDate& epoch, KeplerianType theory,
                                       const elements::TLEForceTerms& force_terms, const elements::TLE* a_priori,
                                       std::optional<std::uint32_t> catalogue_number) {
    elements::TLE tle;
    tle.satellite_number = catalogue_number ? *catalogue_number : a_priori ? a_priori->satellite_number : 99999;
    if (a_priori) {
        tle.international_designator = a_priori->international_designator;
        tle.element_set_number = a_priori->element_set_number;
        tle.classification = a_priori->classification;
    }
    tle.ephemeris_type = elements::ephemeris_type_code(theory);
    // The revolution count is not estimated, and a new id is generated for each record.
    tle.revolution_number = 0;
    tle.id = uuid::new_v4();
    tle.epoch = epoch;
    tle.keplerian_type = theory;
    tle.force_terms = force_terms;
    const auto& q = estimate;
    const double e = std::sqrt(q.af * q.af + q.ag * q.ag);
    // The length of (chi, psi) is tan(i/2), so i = 2·atan of that length.
    const double i = 2.0 * std::atan(std::sqrt(q.chi * q.chi + q.psi * q.psi));
    const double node = std::atan2(q.chi, q.psi);
    // varpi is the longitude of perigee, node plus argument of perigee. The argument of perigee
    // and the mean anomaly therefore follow by subtraction.
    const double varpi = std::atan2(q.ag, q.af);
    tle.eccentricity = e;
    tle.inclination = i;
    tle.raan = wrap_positive_angle(node);
    tle.argument_of_perigee = wrap_positive_angle(varpi - node);
    tle.mean_anomaly = wrap_positive_angle(q.mean_longitude - varpi);
    tle.semi_major_axis = q.semi_major_axis;
    // Only a positive axis passes through the correction, whose powers and roots need a > 0.
    if (theory == KeplerianType::MeanBrouwerGP && q.semi_major_axis > 0.0)
        tle.semi_major_axis = brouwer_stored_axis(q.semi_major_axis, e, i);
    tle.mu = theory == KeplerianType::MeanBrouwerXP ? elements::EGM96_EARTH_MU : elements::WGS72_EARTH_MU;
    return tle;
}

}  // namespace tarvelo::estimation
