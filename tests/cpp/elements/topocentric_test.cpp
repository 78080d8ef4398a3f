/*
 * Tests that sites, topocentric angles and horizon coordinates convert correctly between each
 * other and between frames. itrf_site makes an Earth-fixed observer state from geodetic degrees,
 * and angles builds right ascension and declination elements. These feed TopocentricState,
 * HorizonState and horizon_rates, and the results are checked against an ERFA-derived fixture,
 * cardinal directions, exact error texts and frame round trips. Every state shares EPOCH, because
 * the make functions refuse an origin state whose epoch differs even by a nanosecond. The last
 * test checks GeodeticPosition::from_state, the conversion back from a Cartesian state to a site.
 */
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/constants.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/horizon_state.hpp"
#include "elements/topocentric_state.hpp"

namespace topocentric_test {

using namespace tarvelo::elements;
using tarvelo::frames::ReferenceFrame;
using tarvelo::time::ModifiedJulianDate;
using tarvelo::time::TimeSystem;
// DEG turns degrees into radians, since every angle in these tests is in radians.
constexpr double PI = tarvelo::constants::PI;
constexpr double DEG = PI / 180.0;
// MJD 57750 plus one hour, given in nanoseconds.
const ModifiedJulianDate EPOCH{57750, 3'600'000'000'000, TimeSystem::UTC};  // inside the fixture tables

// The site is fixed to the Earth, so its ITRF velocity is zero; the fourth member is left empty.
CartesianState itrf_site(double lat_deg, double lon_deg, double h_km) {
    const GeodeticPosition site{"", std::nullopt, lat_deg * DEG, lon_deg * DEG, h_km};
    const auto p = site.to_earth_fixed();
    // The zero velocity keeps the ITRF observer consistent when frame conversions need a velocity.
    return {EPOCH, {p[0], p[1], p[2]}, CartesianVector{0.0, 0.0, 0.0}, std::nullopt, ReferenceFrame::ITRF};
}

// Leaves every rate empty, so callers set only the rates a case needs.
TopocentricElements angles(double ra, double dec, std::optional<double> range = std::nullopt) {
    TopocentricElements e;
    e.right_ascension = ra;
    e.declination = dec;
    e.range = range;
    return e;
}

// Each row gives site latitude, longitude and height, then right ascension, declination and their
// rates, then the expected azimuth, elevation and their rates.
TEST(HorizonState, AgreesWithErfaHourAngleToAzimuth) {
    std::ifstream in(TARVELO_TEST_DATA "/elements/horizon_erfa.txt");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are skipped, so only data rows are counted.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        double lat, lon, h, ra, dec, dra, ddec, az, el, daz, del;
        row >> lat >> lon >> h >> ra >> dec >> dra >> ddec >> az >> el >> daz >> del;
        TopocentricElements e = angles(ra, dec, 1000.0);
        e.range_rate = 0.5;
        e.right_ascension_rate = dra;
        e.declination_rate = ddec;
        const auto horizon = HorizonState::from_topocentric_state({EPOCH, e, ReferenceFrame::ITRF, itrf_site(lat, lon, h)});
        ASSERT_TRUE(horizon) << horizon.error().message();
        EXPECT_NEAR(horizon->elements.azimuth, az, 1e-11) << line;
        EXPECT_NEAR(horizon->elements.elevation, el, 1e-11) << line;
        // The rate tolerance is 1e-9 absolute plus one part in a million, so large rates are held
        // to a relative bound.
        EXPECT_NEAR(*horizon->elements.azimuth_rate, daz, 1e-9 + 1e-6 * std::fabs(daz)) << line;
        EXPECT_NEAR(*horizon->elements.elevation_rate, del, 1e-9 + 1e-6 * std::fabs(del)) << line;
        EXPECT_NEAR(*horizon->elements.range_rate, 0.5, 1e-12);
        EXPECT_EQ(horizon->elements.range, 1000.0);
        EXPECT_EQ(horizon->origin_state.reference_frame, ReferenceFrame::ITRF);
        ++count;
    }
    // Five data rows are expected, so an empty or unopened file fails here rather than passing
    // silently.
    EXPECT_EQ(count, 5);
}

// Cases for elevation and azimuth at the horizon and the zenith, then for a missing declination
// and for rates given without a range rate.
TEST(HorizonState, CardinalDirectionsAndMissingValues) {
    const CartesianState site = itrf_site(0.0, 0.0, 0.0);
    struct Case { double ra, dec, az, el; };
    // On the equator at longitude 0: +z is north on the horizon, +y east, +x straight up.
    for (const Case c : {Case{0.0, PI / 2, 0.0, 0.0}, Case{PI / 2, 0.0, PI / 2, 0.0}, Case{0.0, 0.0, 0.0, PI / 2}}) {
        const auto h = HorizonState::from_topocentric_state({EPOCH, angles(c.ra, c.dec), ReferenceFrame::ITRF, site});
        ASSERT_TRUE(h);
        // At the zenith the azimuth is undefined, so only the elevation is checked there.
        if (c.el != PI / 2) EXPECT_NEAR(h->elements.azimuth, c.az, 1e-12);
        EXPECT_NEAR(h->elements.elevation, c.el, 1e-12);
        EXPECT_FALSE(h->elements.range);
        EXPECT_FALSE(h->elements.range_rate);
        EXPECT_FALSE(h->elements.azimuth_rate);
    }
    TopocentricElements no_dec;
    no_dec.right_ascension = 1.0;
    // Right ascension alone is not enough; both angles are needed for a direction.
    EXPECT_EQ(HorizonState::from_topocentric_state({EPOCH, no_dec, ReferenceFrame::ITRF, site}).error().message(),
              "right_ascension and declination are required");
    // Angle rates without a range rate give no horizon rates; the range rate passes through.
    TopocentricElements partial = angles(0.3, 0.4);
    partial.right_ascension_rate = 1e-3;
    partial.declination_rate = 1e-3;
    const auto h = HorizonState::from_topocentric_state({EPOCH, partial, ReferenceFrame::ITRF, site});
    EXPECT_FALSE(h->elements.azimuth_rate);
    EXPECT_FALSE(h->elements.elevation_rate);
    EXPECT_FALSE(h->elements.range_rate);
}

// Each constructor refuses an origin state whose epoch differs from the state's own.
TEST(HorizonState, EpochInvariantIsAnError) {
    const CartesianState site = itrf_site(10.0, 20.0, 0.0);
    // One nanosecond later than EPOCH is enough to be refused.
    const ModifiedJulianDate other{57750, 3'600'000'000'001, TimeSystem::UTC};
    EXPECT_EQ(HorizonState::make(other, {}, site).error().message(), "horizon epoch must match origin_state epoch");
    EXPECT_TRUE(HorizonState::make(EPOCH, {}, site));
    EXPECT_EQ(TopocentricState::make(other, {}, ReferenceFrame::ITRF, site).error().message(),
              "topocentric epoch must match origin_state epoch");
    // from_states fails with the topocentric message, so the epoch check happens in its
    // topocentric step.
    EXPECT_EQ(HorizonState::from_states(site, site, other).error().message(),
              "topocentric epoch must match origin_state epoch");
}

// The first three arguments are the relative position, with the first two horizontal and the third
// vertical, and the last three are the relative velocity.
TEST(HorizonRates, ZenithHasNoAngleRates) {
    const HorizonRates up = horizon_rates(0.0, 0.0, -5.0, 0.1, 0.2, 0.3);
    // Range rate is r·v / |r|: (-5 × 0.3) / 5 = -0.3.
    EXPECT_DOUBLE_EQ(up.range_rate, -0.3);
    EXPECT_FALSE(up.azimuth_rate);
    EXPECT_FALSE(up.elevation_rate);
    // At zero range there is no direction, and the range rate comes out as 0.
    EXPECT_EQ(horizon_rates(0, 0, 0, 1, 1, 1).range_rate, 0.0);
    // The horizontal distance is 5 and the vertical velocity is 1, so the elevation rate is 1 / 5
    // = 0.2; with no horizontal velocity the azimuth rate is 0.
    const HorizonRates east = horizon_rates(3.0, 4.0, 0.0, 0.0, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(*east.elevation_rate, 0.2);
    EXPECT_DOUBLE_EQ(*east.azimuth_rate, 0.0);
}

// The observer is moved into TEME so the state starts in a frame that rotates relative to ITRF.
TEST(TopocentricState, FrameRoundTripKeepsAnglesAndRates) {
    const auto observer = itrf_site(39.0, -104.9, 2.0).to_reference_frame(ReferenceFrame::TEME, tarvelo::PerformancePriority::Balanced);
    ASSERT_TRUE(observer);
    TopocentricElements e = angles(5.9, -0.3, 2000.0);
    e.range_rate = 1.5;
    e.right_ascension_rate = 1e-3;
    const TopocentricState teme{EPOCH, e, ReferenceFrame::TEME, *observer};
    const auto itrf = teme.to_frame(ReferenceFrame::ITRF);
    ASSERT_TRUE(itrf);
    EXPECT_EQ(itrf->origin_state.reference_frame, ReferenceFrame::ITRF);
    // The angles are rotated into ITRF, so right ascension shifts by more than a milliradian.
    EXPECT_GT(std::fabs(*itrf->elements.right_ascension - 5.9), 1e-3);  // the Earth has turned
    const auto back = itrf->to_frame(ReferenceFrame::TEME);
    ASSERT_TRUE(back);
    EXPECT_NEAR(*back->elements.right_ascension, 5.9, 1e-9);
    EXPECT_NEAR(*back->elements.declination, -0.3, 1e-9);
    EXPECT_NEAR(*back->elements.range, 2000.0, 1e-6);
    // The rates come back exactly, not to within a tolerance.
    EXPECT_EQ(back->elements.range_rate, 1.5);
    EXPECT_EQ(back->elements.right_ascension_rate, 1e-3);
    EXPECT_FALSE(back->elements.declination_rate);
    // Without a declination only the observer and the frame change.
    TopocentricElements bare;
    bare.right_ascension = 1.0;
    // Without a declination there is no direction to rotate, so right ascension is copied
    // unchanged.
    const auto moved = TopocentricState{EPOCH, bare, ReferenceFrame::TEME, *observer}.to_frame(ReferenceFrame::ITRF);
    EXPECT_EQ(moved->elements.right_ascension, 1.0);
    EXPECT_EQ(moved->reference_frame, ReferenceFrame::ITRF);
    const TopocentricState again{EPOCH, e, ReferenceFrame::TEME, *observer};
    // A request for RIC is refused with a message naming both frames.
    EXPECT_EQ(again.to_frame(ReferenceFrame::RIC).error().message(),
              "Unsupported reference frame transformation from TEME to RIC");
}

// The observer is given in ITRF while the state is in TEME, so to_frame must first convert the
// observer into TEME.
TEST(TopocentricState, ObserverHeldInAnotherFrameIsBroughtIntoTheStateFrame) {
    const CartesianState site = itrf_site(-33.5, 151.2, 0.1);
    const auto site_teme = site.to_reference_frame(ReferenceFrame::TEME, tarvelo::PerformancePriority::Balanced);
    const TopocentricElements e = angles(2.2, -0.4, 800.0);
    // The mixed case must give the same angles to 1e-12 as an observer converted to TEME in
    // advance.
    const auto mixed = TopocentricState{EPOCH, e, ReferenceFrame::TEME, site}.to_frame(ReferenceFrame::ITRF);
    const auto plain = TopocentricState{EPOCH, e, ReferenceFrame::TEME, *site_teme}.to_frame(ReferenceFrame::ITRF);
    ASSERT_TRUE(mixed && plain);
    EXPECT_NEAR(*mixed->elements.right_ascension, *plain->elements.right_ascension, 1e-12);
    EXPECT_NEAR(*mixed->elements.declination, *plain->elements.declination, 1e-12);
    EXPECT_NEAR(*mixed->elements.range, 800.0, 1e-8);
}

// The target is placed 500 km straight up from the site along the geocentric radius.
TEST(HorizonState, FromStatesMatchesTheTopocentricRoute) {
    const auto site = itrf_site(28.5, -80.6, 0.0).to_reference_frame(ReferenceFrame::TEME, tarvelo::PerformancePriority::Balanced);
    const CartesianVector up = CartesianVector{site->position.x, site->position.y, site->position.z};
    // Scaling up by 1 + 500 / |up| adds exactly 500 km along the unit vector of up.
    const CartesianState target{EPOCH, (1.0 + 500.0 / up.magnitude()) * up, std::nullopt, std::nullopt, ReferenceFrame::TEME};
    const auto h = HorizonState::from_states(target, *site, EPOCH);
    ASSERT_TRUE(h) << h.error().message();
    // Radially above the geocentric direction: close to the zenith, off by the geodetic vertical.
    EXPECT_NEAR(h->elements.elevation, PI / 2, 0.2 * DEG);
    EXPECT_NEAR(*h->elements.range, 500.0, 1e-9);
    // The horizon state's origin comes out in ITRF even though both inputs were in TEME.
    EXPECT_EQ(h->origin_state.reference_frame, ReferenceFrame::ITRF);
    EXPECT_EQ(h->epoch, EPOCH);
}

// The site's geodetic values must come back from its ITRF state to within 1e-12 rad and 1e-9 km.
TEST(GeodeticPosition, FromStateConvertsToItrfAndDrawsAnId) {
    const CartesianState site = itrf_site(45.0, 10.0, 1.5);
    const auto g = GeodeticPosition::from_state(site);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->latitude, 45.0 * DEG, 1e-12);
    EXPECT_NEAR(g->longitude, 10.0 * DEG, 1e-12);
    EXPECT_NEAR(g->altitude, 1.5, 1e-9);
    EXPECT_EQ(g->id.size(), 36u);
    // A 36-character id with '4' at index 14 follows the version-4 UUID text layout.
    EXPECT_EQ(g->id[14], '4');
    EXPECT_FALSE(g->name);
    // Each call draws a fresh id, so two conversions of the same state differ.
    EXPECT_NE(GeodeticPosition::from_state(site)->id, g->id);
    const auto teme = site.to_reference_frame(ReferenceFrame::TEME, tarvelo::PerformancePriority::Balanced);
    // A TEME input is first converted to ITRF, so looser tolerances are allowed.
    const auto again = GeodeticPosition::from_state(*teme);
    EXPECT_NEAR(again->latitude, 45.0 * DEG, 1e-11);
    EXPECT_NEAR(again->altitude, 1.5, 1e-6);
    CartesianState ric = site;
    ric.reference_frame = ReferenceFrame::RIC;
    // A state in RIC cannot be converted to ITRF, and the error names both frames.
    EXPECT_EQ(GeodeticPosition::from_state(ric).error().message(),
              "Unsupported reference frame transformation from RIC to ITRF");
}

}  // namespace topocentric_test
