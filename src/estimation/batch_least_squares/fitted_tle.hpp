#pragma once
// The two-line element set record of a batch least-squares estimate: the six equinoctial
// elements at the solve epoch in one of the four mean-element theories, with the identity of
// the a-priori element set when there is one.
#include <cstdint>
#include <optional>

#include "elements/equinoctial_elements.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/tle.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

// For MeanBrouwerGP the semi-major axis passes through the Kozai-to-Brouwer mean-motion
// correction of the SGP4 initialisation (n'' = n / (1 + δ0)). Satellite number: `catalogue_number`, else the a priori's, else 99999.
// References: Hoots and Roehrich, Spacetrack Report No. 3 (1980), the SGP4 initialisation.
[[nodiscard]] elements::TLE fitted_tle_from_estimate(const elements::EquinoctialElements& estimate,
                                                     const time::ModifiedJulianDate& epoch,
                                                     elements::KeplerianType theory,
                                                     const elements::TLEForceTerms& force_terms,
                                                     const elements::TLE* a_priori,
                                                     std::optional<std::uint32_t> catalogue_number);

}  // namespace tarvelo::estimation
