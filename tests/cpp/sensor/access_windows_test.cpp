// Access windows of real element sets (catalogue of 2021-05-29, epochs relabelled into the
// Earth-orientation fixture span) seen from a ground site with each kind of boresight, against a
// 1 s brute-force scan of the gates recomputed independently; and the grid, observer-ephemeris,
// shared-context and batch contracts.
#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "bodies/body_position.hpp"
#include "bodies/sensor/access_grid.hpp"
#include "bodies/sensor/observer_ephemeris.hpp"
#include "bodies/sensor/sensor_access_batch.hpp"
#include "bodies/sensor/shared_access_context.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/tle.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace access_windows_test {

using namespace tarvelo;
using bodies::SensorAccess;
using bodies::SensorConstraints;
using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using V = Eigen::Vector3d;

constexpr double DEG = 3.141592653589793 / 180.0;
// Every epoch below counts from the start of this UTC day, MJD 57750.
const ModifiedJulianDate START{57750, 0, TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return START.add_span(TimeSpan::from_seconds(seconds)); }

double seconds_from_start(const ModifiedJulianDate& t) { return t.sub(START)->in_seconds(); }

// Real element sets with their epoch field moved to 2016 day 350 (inside the fixture tables).
Ephemeris sgp4_ephemeris(std::string line1, const std::string& line2, double hours) {
    line1.replace(18, 5, "16350");
    auto tle = elements::TLE::parse(line1, line2);
    EXPECT_TRUE(tle.has_value());
    auto sgp4 = propagation::SGP4::create(*tle);
    EXPECT_TRUE(sgp4.has_value());
    const std::string id = line2.substr(2, 5);
    // One TEME state per minute follows the first, hours × 60 of them, so 24 hours give 1441
    // states. The grid is finalised only after every push.
    Ephemeris e = Ephemeris::with_first_state(id, std::nullopt, *sgp4->get_state_at_epoch(START), 0);
    for (int k = 1; k <= hours * 60; ++k) e.push_teme_state(*sgp4->get_state_at_epoch(at(60.0 * k)));
    e.finalize_uniform_grid();
    return e;
}

CartesianState site_state() {
    // Latitude and longitude go in as radians. The site is returned as an ITRF state with no
    // velocity.
    const auto site = elements::GeodeticPosition::make(39.0 * DEG, -104.8 * DEG, 1.9);
    const auto x = site.to_earth_fixed();
    return {START, {x[0], x[1], x[2]}, std::nullopt, std::nullopt, frames::ReferenceFrame::ITRF};
}

double angle(const V& a, const V& b) { return std::atan2(a.cross(b).norm(), a.dot(b)); }

// The scan's own shadow test, with both comparisons strict: behind the Earth along the Sun
// direction and closer than the equatorial radius to the Sun axis.
bool shadowed(const V& p, const V& sun) {
    const V s = sun.normalized();
    const double l = p.dot(s);
    return l < 0.0 && (p - l * s).norm() < 6378.137;
}

struct Kind {
    const char* name;
    int boresight;  // 0 inertial, 1 horizon, 2 tracked
};

// The windows of a 1 s scan: runs of seconds at which every gate passes, as [first, last] second.
std::vector<std::pair<int, int>> scan(const Ephemeris& observer, const Ephemeris& target, const Kind& kind,
                                      const V& inertial_bore, const V& enu, const SensorConstraints& c, int seconds) {
    // A window opens on each rising edge, and its last second is extended while the gates pass. A
    // window still open at the end closes at the final second.
    std::vector<std::pair<int, int>> windows;
    bool inside = false;
    // Both ends are sampled, so seconds + 1 epochs.
    for (int s = 0; s <= seconds; ++s) {
        const auto t = at(s);
        const V o = observer.get_position_at_epoch(t)->to_eigen();
        const V p = target.get_position_at_epoch(t)->to_eigen();
        const V sun = *bodies::sun_position_at_epoch(t, PerformancePriority::Speed);
        const V moon = *bodies::moon_position_at_epoch(t, PerformancePriority::Speed);
        V bore = inertial_bore;
        if (kind.boresight == 1) {
            // The local horizon of horizon states: up along the ellipsoid's normal.
            const double latitude = elements::GeodeticPosition::from_earth_fixed(o.x(), o.y(), o.z())[0];
            // (−y, x, 0) is perpendicular to the meridian plane, so east cannot be formed on the
            // polar axis.
            const V east = V(-o.y(), o.x(), 0).normalized();
            // (east.y, −east.x, 0) is the outward horizontal radial direction. Tilting it toward z
            // by the geodetic latitude gives the ellipsoid normal rather than the geocentric
            // direction.
            const V up = std::cos(latitude) * V(east.y(), -east.x(), 0) + std::sin(latitude) * V::UnitZ();
            const V north = up.cross(east);
            // enu holds east, north and up components, in that order.
            bore = enu.x() * east + enu.y() * north + enu.z() * up;
        } else if (kind.boresight == 2) {
            // A tracked bore points straight at the target, so its off-boresight angle is 0.
            bore = p - o;
        }
        const V los = p - o;
        const bool ok = angle(los, bore) <= c.maximum_target_angle && los.norm() <= c.maximum_range &&
                        angle(los, sun - o) >= c.minimum_sun_angle && angle(los, moon - o) >= c.minimum_moon_angle &&
                        angle(los, -o) >= c.minimum_earth_angle && (c.allow_target_eclipse || !shadowed(p, sun));
        // A pass after a failing second starts a new window, and every pass moves the current
        // window's end to s.
        if (ok && !inside) windows.push_back({s, s});
        if (ok) windows.back().second = s;
        inside = ok;
    }
    return windows;
}

TEST(SensorAccessWindows, MatchBruteForceScanForEveryBoresightKind) {
    const double hours = 24.0;
    const int seconds = static_cast<int>(hours * 3600);
    const std::vector<Ephemeris> targets{
        sgp4_ephemeris("1 25544U 98067A   21149.07106325  .00000442  00000-0  16218-4 0  9993",
                       "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635", hours),
        sgp4_ephemeris("1 28057U 03049A   21149.76556818 -.00000016  00000-0  95336-5 0  9990",
                       "2 28057  98.5127  93.3993 0000576 106.8261 253.2997 14.35646303922492", hours)};
    SensorConstraints c;
    c.minimum_earth_angle = 3.141592653589793 / 2 + 10.0 * DEG;  // 10 degree elevation mask
    c.minimum_sun_angle = 20.0 * DEG;
    c.minimum_moon_angle = 5.0 * DEG;
    c.maximum_range = 4000.0;
    const double ra = 250.0 * DEG, dec = 35.0 * DEG;
    // Unit vector from right ascension and declination in the usual spherical form.
    const V inertial(std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec));
    const double az = 200.0 * DEG, el = 50.0 * DEG;
    // Azimuth runs from north toward east, so east takes sin(az) and north cos(az).
    const V enu(std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el));

    // The scan reads observer positions from this ephemeris built from the site.
    const auto observer = bodies::earth_fixed_observer_ephemeris(site_state(), START, at(seconds));
    ASSERT_TRUE(observer.has_value());
    int compared = 0;
    for (const Kind& kind : {Kind{"inertial", 0}, Kind{"horizon", 1}, Kind{"tracked", 2}}) {
        SensorConstraints kc = c;
        // A tracked bore sits on the target, so 0.01 rad passes whenever the other gates do. The
        // other kinds use a 60° cone.
        kc.maximum_target_angle = kind.boresight == 2 ? 0.01 : 60.0 * DEG;
        kc.allow_target_eclipse = kind.boresight != 2;  // the tracked optical sensor needs a lit target
        std::expected<bodies::SensorAccessReport, std::string> report;
        if (kind.boresight == 1) {
            // The horizon state pairs azimuth and elevation with the site as its origin.
            elements::HorizonState state{START, {az, el}, site_state()};
            report = bodies::sensor_access_batch_horizon(state, targets, START, at(seconds), kc, nullptr);
        } else {
            // The topocentric angles stay empty for the tracked kind, whose bore comes from the
            // tracked ephemeris instead.
            elements::TopocentricState state{START, {}, frames::ReferenceFrame::TEME, site_state()};
            if (kind.boresight == 0) {
                state.elements.right_ascension = ra;
                state.elements.declination = dec;
            }
            // Only targets[1] is passed as the tracked ephemeris, so for the tracked kind only
            // that target is compared.
            report = bodies::sensor_access_batch(state, targets, START, at(seconds), kc,
                                                 kind.boresight == 2 ? &targets[1] : nullptr);
        }
        ASSERT_TRUE(report.has_value()) << report.error();
        for (const auto& target : targets) {
            if (kind.boresight == 2 && &target != &targets[1]) continue;
            const auto expected = scan(*observer, target, kind, inertial, enu, kc, seconds);
            std::vector<SensorAccess> found;
            // Windows are assigned to a target by satellite_id.
            for (const auto& a : report->accesses)
                if (a.target_id == target.satellite_id) found.push_back(a);
            // Every window longer than two grid steps is found; every edge lies within the scan's
            // 1 s resolution; a found window the scan missed is shorter than a second.
            for (const auto& [first, last] : expected) {
                // 120 s is two of the targets' 60 s grid steps.
                if (last - first < 120) continue;
                bool matched = false;
                for (const auto& a : found) {
                    const double s = seconds_from_start(a.start_epoch), e = seconds_from_start(a.end_epoch);
                    // 1.001 s admits the scan's one-second step plus rounding in the epoch
                    // arithmetic.
                    if (std::abs(s - first) <= 1.001 && std::abs(e - last) <= 1.001) matched = true;
                }
                EXPECT_TRUE(matched) << kind.name << " " << target.satellite_id << " [" << first << ", " << last << "]";
                ++compared;
            }
            for (const auto& a : found) {
                const double s = seconds_from_start(a.start_epoch), e = seconds_from_start(a.end_epoch);
                // The observer id is the one earth_fixed_observer_ephemeris gives its ephemeris.
                EXPECT_EQ(a.observer_id, "earth_fixed_observer");
                // A window shorter than one second can fall between scan samples, so it counts as
                // matched.
                bool matched = e - s < 1.0;
                for (const auto& [first, last] : expected)
                    if (std::abs(s - first) <= 1.001 && std::abs(e - last) <= 1.001) matched = true;
                EXPECT_TRUE(matched) << kind.name << " " << target.satellite_id << " found [" << s << ", " << e << "]";
            }
        }
    }
    // At least four long windows must have been compared, so the loops cannot pass on empty scans.
    EXPECT_GE(compared, 4);
}

TEST(SensorAccessWindows, MinimumDurationDropsExactlyTheShortWindows) {
    const auto target = sgp4_ephemeris("1 25544U 98067A   21149.07106325  .00000442  00000-0  16218-4 0  9993",
                                       "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635", 24);
    SensorConstraints c;
    // A 5° mask above the horizontal plane.
    c.minimum_earth_angle = 3.141592653589793 / 2 + 5.0 * DEG;
    // A horizon state pointing at the zenith: azimuth 0, elevation 90°.
    const elements::HorizonState zenith{START, {0.0, 90.0 * DEG}, site_state()};
    const std::vector<Ephemeris> targets{target};
    const auto all = bodies::sensor_access_batch_horizon(zenith, targets, START, at(86400), c, nullptr);
    ASSERT_TRUE(all.has_value());
    ASSERT_GE(all->accesses.size(), 3u);
    const auto length = [](const SensorAccess& a) { return a.end_epoch.sub(a.start_epoch)->in_seconds(); };
    // The limit is one window's exact length: that window stays, one a nanosecond longer than it goes.
    const SensorAccess& pivot = all->accesses[all->accesses.size() / 2];
    // The first limit equals the pivot's length and keeps it. The second is one nanosecond longer
    // and must drop it.
    for (const auto& [limit, keeps_pivot] :
         {std::pair{pivot.end_epoch.sub(pivot.start_epoch).value(), true},
          std::pair{TimeSpan{0, pivot.end_epoch.sub(pivot.start_epoch)->nanoseconds + 1}, false}}) {
        SensorConstraints filtered = c;
        filtered.minimum_duration = limit;
        const auto kept = bodies::sensor_access_batch_horizon(zenith, targets, START, at(86400), filtered, nullptr);
        ASSERT_TRUE(kept.has_value());
        std::vector<SensorAccess> expected;
        for (const auto& a : all->accesses)
            if (length(a) >= limit.in_seconds()) expected.push_back(a);
        // Comparing whole lists shows that filtering only drops windows, without reordering or
        // changing the rest.
        EXPECT_EQ(kept->accesses, expected);
        EXPECT_EQ(std::find(kept->accesses.begin(), kept->accesses.end(), pivot) != kept->accesses.end(), keeps_pivot);
    }
}

TEST(EarthFixedObserverEphemeris, KnotsFollowTheVerifiedTransformAndTheGrid) {
    const auto site = site_state();
    const auto day = bodies::earth_fixed_observer_ephemeris(site, START, at(3600));
    ASSERT_TRUE(day.has_value());
    // A one-hour span has a knot every 60 s including both ends: 3600 / 60 + 1 = 61.
    ASSERT_EQ(day->states.size(), 61u);
    EXPECT_EQ(day->satellite_id, "earth_fixed_observer");
    // Fixed identifiers that every earth-fixed observer ephemeris carries.
    EXPECT_EQ(day->norad_id, 99999);
    for (const auto& knot : day->states) {
        EXPECT_FALSE(knot.velocity.has_value());
        CartesianState fixed = site;
        fixed.epoch = knot.epoch;
        // Each knot must equal the site's ITRF position transformed to TEME at that knot's epoch,
        // within 1e-9 km.
        const auto teme = fixed.to_reference_frame(frames::ReferenceFrame::TEME);
        EXPECT_LT((knot.position.to_eigen() - teme->position.to_eigen()).norm(), 1e-9);
    }
    struct Case {
        double span;
        std::size_t knots;
        bool uniform;
    };
    // A zero span gives one knot. 90 s gives knots at 0, 60 and 90 s; the short last step makes
    // the grid non-uniform. 120 s gives 0, 60 and 120, which is uniform.
    for (const Case& c : {Case{0, 1, true}, Case{90, 3, false}, Case{120, 3, true}}) {
        const auto e = bodies::earth_fixed_observer_ephemeris(site, START, at(c.span));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->states.size(), c.knots) << c.span;
        // The last knot lands exactly on the end epoch in every case.
        EXPECT_EQ(e->states.back().epoch, at(c.span));
        EXPECT_EQ(e->uniform_grid.is_uniform, c.uniform) << c.span;
    }
    EXPECT_EQ(bodies::earth_fixed_observer_ephemeris(site, START, START.add_nanoseconds(-1)).error(),
              "start epoch must be <= end epoch");
    CartesianState ric = site;
    ric.reference_frame = frames::ReferenceFrame::RIC;
    // A site state in the RIC frame is refused.
    EXPECT_FALSE(bodies::earth_fixed_observer_ephemeris(ric, START, at(60)).has_value());
    // A window no grid can hold is refused before anything is reserved.
    const auto huge = bodies::earth_fixed_observer_ephemeris(site, START, ModifiedJulianDate{5'000'000, 0, TimeSystem::UTC});
    ASSERT_FALSE(huge.has_value());
    // The error prefix names the end argument as the one out of range.
    EXPECT_TRUE(huge.error().starts_with("end: ")) << huge.error();
}

TEST(SharedAccessContext, GridTargetsAndBounds) {
    // The first target is an empty Ephemeris; the second covers only one hour.
    const std::vector<Ephemeris> targets{Ephemeris{}, sgp4_ephemeris(
        "1 25544U 98067A   21149.07106325  .00000442  00000-0  16218-4 0  9993",
        "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635", 1.0)};
    std::vector<bodies::Transmitter> transmitters(1);
    // Latitude 0, longitude 0 and height 0 put the transmitter at (6378.137, 0, 0) in ITRF.
    transmitters[0].position = elements::GeodeticPosition::make(0.0, 0.0, 0.0);
    const std::vector<const Ephemeris*> target_refs{&targets[0], &targets[1]};
    const auto context = bodies::SharedAccessContext::build(target_refs, transmitters, START, at(7200 + 30));
    ASSERT_TRUE(context.has_value()) << context.error();
    // 7230 s gives epochs at 0, 60, …, 7200 (121 of them) plus the end at 7230, so 122.
    ASSERT_EQ(context->grid_epochs.size(), 122u);
    EXPECT_EQ(context->grid_epochs.back(), at(7230));
    // An empty ephemeris gives NaN positions at every epoch.
    EXPECT_TRUE(std::isnan(context->target_positions[0][5].x()));
    // Past the ephemeris' end the last state's position.
    EXPECT_EQ(context->target_positions[1][100], targets[1].states.back().position.to_eigen());
    const V itrf(6378.137, 0, 0);
    // Each grid epoch holds a (w, r) pair whose product maps TEME to ITRF. Transmitter positions
    // are stored in TEME, so at epoch 7 (420 s) w·r brings them back to the site.
    const auto& [w, r] = context->teme_to_itrf[7];
    EXPECT_LT((w * r * context->transmitter_positions[7][0] - itrf).norm(), 1e-9);
    // A grid on the context borrows its lists and matches one built on its own.
    const auto observer = bodies::earth_fixed_observer_ephemeris(site_state(), START, at(7230));
    const auto shared = bodies::SensorAccessGrid::build(*observer, *context, false, true);
    const auto owned = bodies::SensorAccessGrid::build_owned(*observer, START, at(7230), nullptr, true);
    // Equal data pointers show that the shared grid views the context's epochs without copying
    // them.
    EXPECT_EQ(shared.epochs.data(), context->grid_epochs.data());
    ASSERT_EQ(shared.sample_count(), owned->sample_count());
    for (std::size_t k = 0; k < shared.sample_count(); ++k) {
        EXPECT_EQ(shared.epochs[k], owned->epochs[k]);
        EXPECT_EQ(shared.observer_shadow_margins[k], owned->observer_shadow_margins[k]);
    }
    EXPECT_EQ(bodies::SharedAccessContext::build({}, {}, START, START.add_nanoseconds(-1)).error(),
              "start epoch must be <= end epoch");
    const auto one = bodies::SharedAccessContext::build({}, {}, START, START.add_nanoseconds(1));
    // A one-nanosecond window still gives two epochs: start and end.
    ASSERT_EQ(one->grid_epochs.size(), 2u);
    // With no transmitters, each epoch's transmitter list is empty.
    EXPECT_TRUE(one->transmitter_positions[1].empty());
    // The positions of many targets over a long window are refused before allocating.
    const Ephemeris empty;
    // A thousand pointers to one empty ephemeris over a year are enough to be refused.
    const std::vector<const Ephemeris*> many(1000, &empty);
    const auto refused = bodies::SharedAccessContext::build(many, {}, START, at(86400.0 * 365));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("targets: ")) << refused.error();
}

TEST(SensorAccessBatch, ErrorsAndDegenerateTargets) {
    const auto iss = sgp4_ephemeris("1 25544U 98067A   21149.07106325  .00000442  00000-0  16218-4 0  9993",
                                    "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635", 6.0);
    // A topocentric state with no angles cannot give an inertial bore.
    elements::TopocentricState no_angles{START, {}, frames::ReferenceFrame::TEME, site_state()};
    SensorConstraints c;
    // A π/2 Earth angle admits anything above the local horizontal plane.
    c.minimum_earth_angle = 3.141592653589793 / 2;
    // The same ephemeris twice, with an empty one between them.
    const std::vector<Ephemeris> targets{iss, Ephemeris{}, iss};
    EXPECT_EQ(bodies::sensor_access_batch(no_angles, targets, START, at(3600), c, nullptr).error(),
              "inertial bore requires right_ascension and declination");
    // The window order is checked even when a tracked ephemeris is given.
    EXPECT_EQ(bodies::sensor_access_batch(no_angles, targets, at(60), START, c, &iss).error(),
              "start epoch must be <= end epoch");
    const auto tracked = bodies::sensor_access_batch(no_angles, targets, START, at(6 * 3600), c, &iss);
    ASSERT_TRUE(tracked.has_value());
    // The same target twice gives its windows twice, in list order; the empty one gives none.
    const auto n = tracked->accesses.size();
    ASSERT_GT(n, 0u);
    // Listing the target twice makes the count even.
    ASSERT_EQ(n % 2, 0u);
    // The first half equals the second, so windows come out grouped by target in list order.
    for (std::size_t i = 0; i < n / 2; ++i) EXPECT_EQ(tracked->accesses[i], tracked->accesses[i + n / 2]);
    // A tracking ephemeris without states points nowhere.
    const Ephemeris nothing;
    // Tracking an empty ephemeris is not an error; it yields no windows.
    EXPECT_TRUE(bodies::sensor_access_batch(no_angles, targets, START, at(3600), c, &nothing)->accesses.empty());
    // The horizon frame is undefined on the polar axis.
    EXPECT_FALSE(bodies::horizon_boresight(V(0, 0, 7000), V(0, 0, 1)).has_value());
    EXPECT_FALSE(bodies::horizon_boresight(V(0, 0, 0), V(0, 0, 1)).has_value());
    // start = end: no window.
    const auto instant = bodies::sensor_access_batch(no_angles, targets, START, START, c, &iss);
    EXPECT_TRUE(instant->accesses.empty());
    // The report keeps the zero-length span exactly as given.
    EXPECT_EQ(instant->start, instant->end);
}

}  // namespace access_windows_test
