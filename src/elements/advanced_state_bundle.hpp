#pragma once
// One satellite at one epoch in four representations made together: the osculating Cartesian
// and Keplerian states, and element sets fitted for SGP4 (MeanKozaiGP) and SGP4-XP
// (MeanBrouwerXP), with the satellite's force-model coefficients as it stores them.
#include "elements/cartesian_state.hpp"
#include "elements/keplerian_state.hpp"
#include "elements/tle.hpp"
#include "frames/reference_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::elements {

struct AdvancedStateBundle {
    CartesianState cartesian_state;  // km, km/s, in reference_frame
    TLE mean_kozai_gp;               // TEME whatever reference_frame is
    TLE mean_brouwer_xp;             // TEME
    KeplerianState osculating_keplerian;
    time::ModifiedJulianDate epoch;
    // Copied unchanged: a satellite made from an element set stores its drag term (1/earth
    // radii) here, one made from physical inputs a dimensionless Cd. The element sets' own
    // force terms carry fixed units.
    double drag_coefficient = 0.0;
    double srp_coefficient = 0.0;
    frames::ReferenceFrame reference_frame = frames::ReferenceFrame::TEME;
};

}  // namespace tarvelo::elements
