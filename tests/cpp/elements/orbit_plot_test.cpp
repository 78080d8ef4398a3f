/*
 * Checks that OrbitPlotState::from_state turns one Earth-fixed Cartesian state into a plot row.
 * The row combines the Keplerian elements, the geodetic latitude and altitude, and the radius,
 * apogee and perigee radii. OrbitPlotData then collects rows into parallel per-quantity columns
 * plus formatted epoch strings. The test also covers the order of the state checks.
 */
#include "elements/orbit_plot.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "elements/geodetic_position.hpp"
#include "elements/keplerian_elements.hpp"

namespace orbit_plot_test {

using namespace tarvelo::elements;
using tarvelo::frames::ReferenceFrame;
using tarvelo::time::ModifiedJulianDate;
using tarvelo::time::TimeSystem;
// MJD 57750 in TT, formatted later as 2016-12-28T00:00:00 TT.
const ModifiedJulianDate EPOCH{57750, 0, TimeSystem::TT};

TEST(OrbitPlotState, RowOfAnItrfState) {
    // Vallado Example 2-5's vectors, taken as Earth-fixed so the geodetic track needs no tables.
    const CartesianState state{EPOCH, {6524.834, 6862.875, 6448.296}, CartesianVector{4.901327, 5.533756, -1.976341},
                               std::nullopt, ReferenceFrame::ITRF};
    // Elements are compared for exact equality with KeplerianElements::from_cartesian using
    // 398600.4415, so the row must come from that same call and constant.
    const auto row = OrbitPlotState::from_state(state);
    ASSERT_TRUE(row) << row.error().message();
    const auto k = KeplerianElements::from_cartesian(state, 398600.4415);
    const auto lla = GeodeticPosition::from_earth_fixed(6524.834, 6862.875, 6448.296);
    EXPECT_EQ(row->semi_major_axis, k->semi_major_axis);
    EXPECT_EQ(row->eccentricity, k->eccentricity);
    EXPECT_EQ(row->ascending_node, k->ascending_node);
    EXPECT_EQ(row->latitude, lla[0]);
    EXPECT_EQ(row->altitude, lla[2]);
    EXPECT_DOUBLE_EQ(row->radius, state.position.magnitude());
    // The apogee radius is a(1 + e) and the perigee radius is a(1 − e), computed from the row's
    // own elements.
    EXPECT_DOUBLE_EQ(row->apogee_radius, k->semi_major_axis * (1.0 + k->eccentricity));
    EXPECT_DOUBLE_EQ(row->perigee_radius, k->semi_major_axis * (1.0 - k->eccentricity));

    // Each add_state appends one value to every column. Adding the same row twice must leave all
    // ten columns and the epoch list at length 2.
    OrbitPlotData data{"sat"};
    data.add_state(*row);
    data.add_state(*row);
    EXPECT_EQ(data.epochs, (std::vector<std::string>(2, "2016-12-28T00:00:00.000000000 TT")));
    for (const auto* column : {&data.latitudes, &data.longitudes, &data.altitudes, &data.semi_major_axes,
                               &data.eccentricities, &data.inclinations, &data.ascending_nodes, &data.radii,
                               &data.apogee_radii, &data.perigee_radii})
        EXPECT_EQ(column->size(), 2u);
    EXPECT_EQ(data.perigee_radii[1], row->perigee_radius);
}

TEST(OrbitPlotState, Failures) {
    // Builds an ITRF state with no acceleration and returns the failure message. It relies on
    // from_state failing for each input given.
    const auto fails = [](CartesianVector position, std::optional<CartesianVector> velocity) {
        return OrbitPlotState::from_state({EPOCH, position, velocity, std::nullopt, ReferenceFrame::ITRF})
            .error()
            .message();
    };
    // Zero, NaN and infinite radii all give the same message. The missing-velocity check comes
    // after the radius check, and 20 km/s at 7000 km is beyond escape speed.
    EXPECT_EQ(fails({0, 0, 0}, CartesianVector{1, 0, 0}), "invalid state radius");
    EXPECT_EQ(fails({NAN, 0, 0}, CartesianVector{1, 0, 0}), "invalid state radius");
    EXPECT_EQ(fails({INFINITY, 0, 0}, CartesianVector{1, 0, 0}), "invalid state radius");
    EXPECT_EQ(fails({7000, 0, 0}, std::nullopt), "state is missing velocity");
    EXPECT_EQ(fails({7000, 0, 0}, CartesianVector{0, 20, 0}), "non-elliptic state is unsupported");
}

}  // namespace orbit_plot_test
