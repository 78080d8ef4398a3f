// Proximity, manoeuvre detection, relative states, periods and apsis epochs.
#include <gtest/gtest.h>

#include <fstream>
#include <numbers>

#include "bodies/celestial_body_ephemeris.hpp"
#include "bodies/satellite/close_approach.hpp"
#include "bodies/satellite/orbital_events.hpp"
#include "bodies/satellite/pair_events.hpp"
#include "bodies/satellite/site_geometry.hpp"
#include "satellite_fixture.hpp"

namespace tarvelo::bodies {
namespace {

using frames::ReferenceFrame;
using test::at;
using test::T0;

TEST(Proximity, WholeWindowWithinTheThresholdOrNothing) {
    // Crossing orbits (grids that do not match: the cached scan).
    const auto a = test::cached_kepler("a", 7000.0, 0.001, 50.0, 0.0, -20.0, -600.0, 1800.0, 60.0);
    // The last arguments, 60 and 45, give the two caches sample spacings that do not line up, so
    // the proximity scan cannot pair samples one for one. A 10 km difference in semi-major axis
    // and 10 degrees in inclination keep the range under the 5000 km threshold for the whole
    // 20-minute window.
    const auto b = test::cached_kepler("b", 7010.0, 0.001, 60.0, 0.0, -20.0, -600.0, 1800.0, 45.0);
    const auto report = *get_proximity_report(a, b, T0, at(1200.0), 5000.0);
    // The range never leaves the threshold, so exactly one event is expected, and it spans the
    // whole window from T0 to T0 + 1200 s.
    ASSERT_EQ(report.events.size(), 1u);
    const auto& event = report.events.front();
    EXPECT_EQ(event.start_epoch, T0);
    EXPECT_EQ(event.end_epoch, at(1200.0));
    const auto approach = **get_close_approach(a, b, T0, at(1200.0), 5000.0);
    // The event's minimum range must agree with the close-approach search over the same window to
    // within 1e-6 km, which ties the two functions together.
    EXPECT_NEAR(event.minimum_distance, approach.distance, 1e-6);
    EXPECT_LE(event.minimum_distance, event.maximum_distance);
    // A threshold below the largest range: no events, and no error.
    EXPECT_TRUE(get_proximity_report(a, b, T0, at(1200.0), event.maximum_distance - 1e-3)->events.empty());
    // An empty window: one sample, minimum = maximum.
    const auto one = *get_proximity_report(a, b, at(300.0), at(300.0), 5000.0);
    ASSERT_EQ(one.events.size(), 1u);
    EXPECT_EQ(one.events[0].minimum_distance, one.events[0].maximum_distance);
    // A reversed window is refused, and the message quotes both epochs in ISO form with
    // nanoseconds.
    EXPECT_EQ(get_proximity_report(a, b, at(1.0), T0, 1.0).error().message(),
              "end 2017-01-15T00:00:00.000000000Z is before start 2017-01-15T00:00:01.000000000Z");
}

TEST(Proximity, PropagatedScanCatchesAnExcursionBetweenSamples) {
    // Same plane, 0.1 degree apart in inclination: the cross-track range peaks between nodes.
    const auto a = Satellite::from_tle(test::iss_tle());
    // The same element set with the inclination raised by 0.1 degree and a different catalogue
    // number. Both orbits share the node line, so the separation is near zero at the nodes and
    // largest a quarter orbit away.
    const auto b = Satellite::from_tle(test::iss_tle(" 51.7430", "25545"));
    const auto report = *get_proximity_report(a, b, T0, at(5600.0), 50.0);
    ASSERT_EQ(report.events.size(), 1u);
    const double peak = report.events[0].maximum_distance;
    // At an ISS radius near 6780 km, 0.1 degree (about 1.745e-3 rad) of cross-track separation is
    // close to 11.8 km, so the peak must exceed 10 km.
    EXPECT_GT(peak, 10.0);  // r * 0.1 degree
    // A threshold just under the peak removes the event, so the peak between samples counts
    // against the threshold and the scan does not only compare at its samples.
    EXPECT_TRUE(get_proximity_report(a, b, T0, at(5600.0), peak - 1e-3)->events.empty());
}

TEST(ManeuverEvent, RecoversAnInjectedBurn) {
    const auto before = test::numerical_satellite("sat", test::kepler_state(7000.0, 0.001, 50.0, 0.0, 0.0, T0));
    // `before` is const while `get_state_at_epoch` is called on a mutable satellite, so the state
    // at the burn epoch is taken from a clone.
    auto probe = before.clone();
    const auto burn_epoch = at(1800.0);
    auto state = *probe.get_state_at_epoch(burn_epoch, ReferenceFrame::TEME);
    const Eigen::Vector3d along = state.velocity->to_eigen().normalized();
    // Adds 0.010 km/s along the velocity, that is a 10 m/s prograde burn. `after` is then a
    // numerical satellite started from this changed state.
    state.velocity = elements::CartesianVector::from_eigen(state.velocity->to_eigen() + 0.010 * along);
    const auto after = test::numerical_satellite("sat", state);

    const auto event = **get_maneuver_event(before, after, at(1200.0), at(2400.0), 1.0, 5.0);
    EXPECT_EQ(event.satellite_id, "sat");
    // The detected epoch must fall within 10 ms of the true burn epoch.
    EXPECT_NEAR(event.epoch.sub(burn_epoch)->in_seconds(), 0.0, 1e-2);
    const Eigen::Vector3d dv(event.delta_v[0], event.delta_v[1], event.delta_v[2]);
    // `delta_v` comes back in m/s, so it is compared with 10 times the unit along-track vector to
    // within 1e-3.
    EXPECT_NEAR((dv - 10.0 * along).norm(), 0.0, 1e-3);
    EXPECT_FALSE(*get_maneuver_event(before, after, at(1200.0), at(2400.0), 1.0, 20.0));
    // An unchanged copy: zero change, an event only for a threshold of zero.
    EXPECT_FALSE(*get_maneuver_event(before, before, at(1200.0), at(2400.0), 1.0, 1e-9));
    // With identical satellites the change is zero. It is not above 1e-9, yet it yields an event
    // for a threshold of 0, so the comparison admits equality.
    EXPECT_TRUE(*get_maneuver_event(before, before, at(1200.0), at(2400.0), 1.0, 0.0));
}

TEST(RelativeState, SelfIsZeroAndMissingVelocityIsNone) {
    const auto a = Satellite::from_tle(test::iss_tle());
    for (auto frame : {frames::RelativeFrame::Rotating, frames::RelativeFrame::Inertial}) {
        // A satellite relative to itself gives exactly zero position and velocity in both the
        // rotating and the inertial relative frames.
        const auto rel = **get_relative_state_at_epoch(a, a, at(100.0), frame);
        EXPECT_EQ(rel.position.to_eigen().norm(), 0.0);
        EXPECT_EQ(rel.velocity->to_eigen().norm(), 0.0);
    }
    auto still = test::kepler_state(7000.0, 0.0, 0.0, 0.0, 0.0, at(100.0));
    still.velocity.reset();
    Satellite knots;
    knots.id = "k";
    knots.ephemeris = std::make_shared<const elements::Ephemeris>(*elements::Ephemeris::from_states("k", {still}));
    // The other satellite's only ephemeris knot has its velocity removed, so no relative state can
    // be formed and the result is an empty optional rather than an error.
    EXPECT_FALSE(*get_relative_state_at_epoch(knots, a, at(100.0), frames::RelativeFrame::Rotating));
}

TEST(Period, FromElementSetOrState) {
    const auto iss = Satellite::from_tle(test::iss_tle());
    const double a = iss.tle->semi_major_axis;
    // With an element set present, the period is 2π√(a³/μ) from the set's own semi-major axis and
    // μ.
    EXPECT_DOUBLE_EQ(*orbital_period(iss), 2.0 * std::numbers::pi * std::sqrt(a * a * a / iss.tle->mu));
    Satellite cache_only;
    // A default satellite has neither an element set nor a state, so there is no period.
    EXPECT_FALSE(orbital_period(cache_only));
    // Unsound apsides fall back to the Cartesian state.
    auto state_backed = test::numerical_satellite("s", test::kepler_state(8000.0, 0.0, 0.0, 0.0, 0.0, T0));
    state_backed.tle = test::iss_tle();
    // An eccentricity of −2 makes the element set's apsides unsound, so the period falls back to
    // the 8000 km circular Cartesian state.
    state_backed.tle->eccentricity = -2.0;
    EXPECT_NEAR(*orbital_period(state_backed), 2.0 * std::numbers::pi * std::sqrt(8000.0 * 8000.0 * 8000.0 / test::MU), 1e-6);
}

TEST(OrbitalEvents, ApsesAgreeWithKeplersEquation) {
    const double a = 8000.0, m0 = 30.0;
    auto settings = test::point_mass(propagation::IntegratorType::DormandPrince54);
    settings.step_size = 20.0;
    auto satellite = test::numerical_satellite("e", test::kepler_state(a, 0.1, 40.0, 0.0, m0, T0));
    satellite.integrator = propagation::Integrator(settings);
    // Mean motion n = √(μ/a³). Starting from a mean anomaly of 30° (π/6), apogee at M = π lies
    // (5π/6)/n ahead and perigee at M = 2π lies (11π/6)/n ahead.
    const double n = std::sqrt(test::MU / (a * a * a));
    const double m = m0 * std::numbers::pi / 180.0;
    const auto apogee = *get_next_orbital_event_epoch(satellite, OrbitalEventKind::Apogee);
    EXPECT_NEAR(apogee.sub(T0)->in_seconds(), (std::numbers::pi - m) / n, 1e-2);
    const auto perigee = *get_next_orbital_event_epoch(satellite, OrbitalEventKind::Perigee);
    EXPECT_NEAR(perigee.sub(T0)->in_seconds(), (2.0 * std::numbers::pi - m) / n, 1e-2);
    const auto either = *get_next_orbital_event_epoch(satellite, OrbitalEventKind::Either);
    // From M = 30° apogee comes before perigee, so the Either search returns the apogee epoch.
    EXPECT_EQ(either, apogee);

    // An element-set satellite starts at the set's epoch.
    auto iss = Satellite::from_tle(test::iss_tle());
    // The next perigee of an element-set satellite is searched from the set's epoch and must lie
    // after T0.
    EXPECT_GT(*get_next_orbital_event_epoch(iss, OrbitalEventKind::Perigee), T0);

    // An unbound state never advances.
    auto state = test::kepler_state(7000.0, 0.0, 0.0, 0.0, 0.0, T0);
    // Doubling the circular speed exceeds escape speed, which is √2 times circular, so the orbit
    // is unbound and no apsis is found within the two-orbit search.
    state.velocity = elements::CartesianVector::from_eigen(state.velocity->to_eigen() * 2.0);
    auto escaping = test::numerical_satellite("x", state);
    EXPECT_EQ(get_next_orbital_event_epoch(escaping, OrbitalEventKind::Apogee).error().message(),
              "Maneuver is invalid because no orbital event found within 2 orbits");
    Satellite ghost;
    ghost.id = "g";
    // A satellite with only an id cannot be propagated, so the search fails.
    EXPECT_FALSE(get_next_orbital_event_epoch(ghost, OrbitalEventKind::Apogee));
}

TEST(OrbitalEvents, NodesAreEquatorCrossings) {
    auto iss = Satellite::from_tle(test::iss_tle());
    auto sgp4 = *iss.sgp4;
    for (auto [kind, rising] : {std::pair{NodeKind::Ascending, true}, std::pair{NodeKind::Descending, false}}) {
        const auto node = *get_next_node_epoch(iss, kind);
        const auto state = *sgp4.get_state_at_epoch(node);
        // At the node epoch the SGP4 position's z must be under 1e-3 km. Its vertical velocity
        // must be positive for the ascending node and not positive for the descending node.
        EXPECT_LT(std::abs(state.position.z), 1e-3);
        EXPECT_EQ(state.velocity->z > 0.0, rising);
        EXPECT_GT(node, T0);
        // Each node must fall within 5600 s of T0, roughly one ISS revolution.
        EXPECT_LT(node.sub(T0)->in_seconds(), 5600.0);
    }
    // The either search stops at the first of the two.
    EXPECT_EQ(*get_next_node_epoch(iss, NodeKind::Either),
              std::min(*get_next_node_epoch(iss, NodeKind::Ascending), *get_next_node_epoch(iss, NodeKind::Descending)));
    // An equatorial orbit never crosses.
    auto flat = test::numerical_satellite("eq", test::kepler_state(7000.0, 0.0, 0.0, 0.0, 0.0, T0));
    // An orbit with zero inclination keeps z at zero, so no sign change of z is ever seen and the
    // two-orbit search fails with the same message as the apsis search.
    EXPECT_EQ(get_next_node_epoch(flat, NodeKind::Either).error().message(),
              "Maneuver is invalid because no orbital event found within 2 orbits");
}

}  // namespace
}  // namespace tarvelo::bodies

namespace tarvelo::bodies {
namespace {

TEST(SiteGeometry, LineOfSightToASatellite) {
    const auto site = elements::GeodeticPosition::make(0.3, -1.2, 0.1);
    const auto satellite = Satellite::from_tle(test::iss_tle());
    for (auto frame : {frames::ReferenceFrame::TEME, frames::ReferenceFrame::ITRF}) {
        // Look angles from the site to the satellite are checked in TEME and in ITRF against the
        // difference of the two states in that frame.
        const auto look = *topocentric_to_satellite(site, at(300.0), satellite, frame);
        auto copy = satellite.clone();
        const auto target = *copy.get_state_at_epoch(at(300.0), frame);
        const auto origin = *site.state_at(at(300.0), frame);
        const Eigen::Vector3d d = target.position.to_eigen() - origin.position.to_eigen();
        EXPECT_NEAR(*look.range, d.norm(), 1e-9);
        // Right ascension and declination are the spherical angles of the site-to-satellite vector
        // d: atan2(y, x) and asin(z/|d|).
        EXPECT_NEAR(*look.right_ascension, std::atan2(d.y(), d.x()), 1e-12);
        EXPECT_NEAR(*look.declination, std::asin(d.z() / d.norm()), 1e-12);
        const Eigen::Vector3d dv = target.velocity->to_eigen() - origin.velocity->to_eigen();
        // Range rate is the relative velocity projected onto the unit line of sight, and the angle
        // rates stay unset.
        EXPECT_NEAR(*look.range_rate, dv.dot(d) / d.norm(), 1e-9);
        EXPECT_FALSE(look.right_ascension_rate || look.declination_rate);
    }
    Satellite ghost;
    ghost.id = "g";
    // A satellite holding only an id gives a string error that names it.
    EXPECT_EQ(topocentric_to_satellite(site, T0, ghost, frames::ReferenceFrame::TEME).error(),
              "Satellite g has neither a TLE nor a Cartesian state");
}

}  // namespace
}  // namespace tarvelo::bodies

namespace tarvelo::bodies {
namespace {

// Fixed geocentric positions standing in for the Sun and Moon tables.
class FixedBody : public BodyEphemeris {
public:
    // The position is the same fixed vector for any epoch.
    explicit FixedBody(Eigen::Vector3d p) : p_(std::move(p)) {}
    std::optional<Eigen::Vector3d> position_at_utc(const time::ModifiedJulianDate&) const override { return p_; }
    std::optional<CartesianState> state_at_utc(const time::ModifiedJulianDate& utc) const override {
        // The state echoes the requested epoch with the fixed position and zero velocity in TEME.
        return CartesianState{utc, elements::CartesianVector::from_eigen(p_), elements::CartesianVector{}, std::nullopt,
                              frames::ReferenceFrame::TEME};
    }

private:
    Eigen::Vector3d p_;
};

Satellite at_rest(const std::string& id, double x, double y) {
    Satellite s;
    s.id = id;
    // A single knot at T0 with zero velocity, so this satellite has a state only at T0.
    const CartesianState knot{T0, {x, y, 0.0}, elements::CartesianVector{}, std::nullopt, frames::ReferenceFrame::TEME};
    s.ephemeris = std::make_shared<const elements::Ephemeris>(*elements::Ephemeris::from_states(id, {knot}));
    return s;
}

TEST(SiteGeometry, BodyAnglesOfALineOfSight) {
    const auto a = at_rest("a", 7000.0, 0.0), b = at_rest("b", 7000.0, 100.0);
    // Without the Sun table: an error once both states exist; a degenerate sight line first gives none.
    EXPECT_EQ(get_body_angles_at_epoch(a, b, T0).error(), "failed to compute sun position");
    // A satellite sighting itself has a zero-length line of sight, which gives an empty result
    // before any Sun position is needed.
    EXPECT_FALSE(*get_body_angles_at_epoch(a, a, T0));
    // Neither cache holds T0 + 60 s, so the result is empty rather than an error.
    EXPECT_FALSE(*get_body_angles_at_epoch(a, b, at(60.0)));  // no state there

    // Creates sun.441 and moon.441 in the satellite data directory. The loader installed next
    // ignores its path argument and never reads them.
    for (const char* name : {"sun.441", "moon.441"}) std::ofstream(test::satellite_data_dir / name) << "stand-in\n";
    // The installed loader returns a body fixed 1.5e8 km along +x for "sun" and one 384000 km
    // along +y for any other id.
    CelestialBodyEphemeris::set_loader([](std::string_view id, const std::filesystem::path&) -> EphemerisResult {
        return std::make_shared<const FixedBody>(id == "sun" ? Eigen::Vector3d(1.5e8, 0.0, 0.0)
                                                             : Eigen::Vector3d(0.0, 384000.0, 0.0));
    });
    const auto angles = **get_body_angles_at_epoch(a, b, T0);
    // The loader is cleared before the expectations, so a failing EXPECT cannot leave the fixed
    // bodies installed.
    CelestialBodyEphemeris::set_loader({});
    EXPECT_NEAR(angles.earth_angle, M_PI / 2, 1e-15);
    EXPECT_NEAR(angles.sun_angle, M_PI / 2, 1e-15);
    // The angles are taken at a, at (7000, 0, 0), along the sight line +y to b. Earth's centre
    // lies along −x and the Sun along +x, both at 90°. The Moon offset (−7000, 384000, 0) is
    // atan2(7000, 384000) off +y.
    EXPECT_NEAR(angles.moon_angle, std::atan2(7000.0, 384000.0), 1e-12);
}

}  // namespace
}  // namespace tarvelo::bodies
