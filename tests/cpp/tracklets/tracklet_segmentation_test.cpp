#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "estimation/tracklets/tracklet_formation_segmentation.hpp"
#include "tracklet_fixture.hpp"

namespace tracklet_segmentation_test {

using namespace tarvelo;
using namespace tarvelo::estimation;
using bodies::Observation;
using time::TimeSpan;
using tracklet_fixture::observation;
using tracklet_fixture::track;

constexpr double ARCSEC = 4.848136811095359e-6;

TrackletFormationConfig config_of(TrackletFormation strategy, double duration = 3600.0, std::uint64_t min_obs = 2) {
    return TrackletFormationConfig::make(std::move(strategy), min_obs, TimeSpan::from_seconds(duration)).value();
}

// "0,1|2,3 / 4:ArcBelowMinimum" style rendering of an outcome.
std::string render(const SegmentationOutcome& out) {
    std::string s;
    for (const auto& group : out.tracklet_groups) {
        if (!s.empty()) s += "|";
        for (std::size_t k = 0; k < group.size(); ++k) s += (k ? "," : "") + std::to_string(group[k]);
    }
    s += " /";
    for (const auto& [i, reason] : out.orphans) s += " " + std::to_string(i) + ":" + std::string(to_string(reason));
    return s;
}

std::string segment(const std::vector<Observation>& obs, const TrackletFormationConfig& config,
                    std::size_t min_count = 2) {
    return render(segment_sensor_group(obs, 0, obs.size(), config, min_count));
}

const TrackletFormation adaptive{FormAdaptiveMotionContinuity{3.0, TimeSpan::from_seconds(300)}};
const TrackletFormation fixed{FormFixedThresholds{TimeSpan::from_seconds(300), 1e-3}};
const TrackletFormation two_pass{FormTwoPass{TimeSpan::from_seconds(300), 3.0}};

TEST(Segmentation, GapsSplitOnlyBeyondTheLimit) {
    for (const auto& strategy : {adaptive, fixed, two_pass}) {
        auto obs = track("a", "s", 0.0, 300.0, 2, 0.1, 0.2, 1e-6, 0.0);
        EXPECT_EQ(segment(obs, config_of(strategy)), "0,1 /") << to_string(strategy);
        obs[1].topocentric_state.epoch = obs[1].epoch().add_nanoseconds(1);
        EXPECT_EQ(segment(obs, config_of(strategy)), " / 0:ArcBelowMinimum 1:ArcBelowMinimum") << to_string(strategy);
    }
}

TEST(Segmentation, MotionContinuityTestsFromTheThirdMember) {
    auto obs = track("a", "s", 0.0, 10.0, 5, 0.1, 0.2, 1e-5, 0.0);
    obs[1].topocentric_state.elements.declination = 0.2 + 100 * ARCSEC;  // never tested on motion
    obs[3].topocentric_state.elements.declination = 0.2 + 1.0 * ARCSEC;
    // The third member is predicted from members 0 and 1 and lies 200" off that line; the
    // member after the restart is 2" off the line through members 2 and 3, inside 3".
    EXPECT_EQ(segment(obs, config_of(adaptive)), "0,1|2,3,4 /");
    // One object is never seen twice at one instant: two observations of one epoch never share
    // a segment, whatever their angles.
    for (const auto& strategy : {adaptive, fixed, two_pass}) {
        for (const double ra : {0.3, 0.1}) {
            auto same = track("a", "s", 0.0, 0.0, 2, 0.1, 0.2, 0.0, 0.0);
            same[1].topocentric_state.elements.right_ascension = ra;
            EXPECT_EQ(segment(same, config_of(strategy)), " / 0:ArcBelowMinimum 1:ArcBelowMinimum")
                << to_string(strategy);
        }
    }
    // A track through right ascension 0 extrapolates through the wrap.
    auto wrap = track("w", "s", 0.0, 10.0, 6, 2 * std::numbers::pi - 2.5e-4, 0.0, 1e-5, 0.0);
    for (auto& o : wrap) {
        auto& ra = *o.topocentric_state.elements.right_ascension;
        ra = std::fmod(ra, 2 * std::numbers::pi);
    }
    EXPECT_EQ(segment(wrap, config_of(adaptive)), "0,1,2,3,4,5 /");
}

// Four objects seen together at every epoch by one sensor, two of them crossing: each segment
// holds one object, whichever order the observations of an epoch come in.
TEST(Segmentation, MotionContinuitySeparatesSimultaneousObjects) {
    for (const auto& strategy : {adaptive, two_pass}) {
        for (const bool reversed : {false, true}) {
            std::vector<Observation> obs;
            for (int i = 0; i < 8; ++i) {
                const double t = 30.0 * i;
                const double d = 1e-5 * (t - 105.0);  // a and b cross between two epochs
                std::vector<Observation> frame{observation("a" + std::to_string(i), "s", t, 0.5 + d, 0.1 + d),
                                               observation("b" + std::to_string(i), "s", t, 0.5 + d, 0.1 - d),
                                               observation("c" + std::to_string(i), "s", t, 0.52 + 7e-5 * t, 0.1),
                                               observation("d" + std::to_string(i), "s", t, 1.5, -0.3 + 1e-3 * t)};
                if (reversed) std::reverse(frame.begin(), frame.end());
                obs.insert(obs.end(), frame.begin(), frame.end());
            }
            const auto out = segment_sensor_group(obs, 0, obs.size(), config_of(strategy), 2);
            ASSERT_EQ(out.tracklet_groups.size(), 4u) << render(out);
            for (const auto& group : out.tracklet_groups) {
                EXPECT_EQ(group.size(), 8u) << render(out);
                for (const std::size_t i : group) EXPECT_EQ(obs[i].id[0], obs[group[0]].id[0]) << render(out);
            }
            EXPECT_TRUE(out.orphans.empty()) << render(out);
        }
    }
}

// An observation outside every gate is not forced into an arc: the wild one of a track opens
// its own segment, and the track goes on past it.
TEST(Segmentation, MotionContinuityJoinsOnlyInsideTheGate) {
    auto obs = track("a", "s", 0.0, 30.0, 6, 0.5, 0.1, 1e-5, 0.0);
    Observation wild = observation("w", "s", 90.0, 0.5 + 1e-5 * 90.0, 0.1 + 10 * ARCSEC);
    obs.insert(obs.begin() + 3, wild);
    EXPECT_EQ(segment(obs, config_of(adaptive)), "0,1,2,4,5,6 / 3:ArcBelowMinimum");
}

TEST(Segmentation, FinishCutsWindowsAndOrphansSmallPieces) {
    const auto obs = track("a", "s", 0.0, 100.0, 9, 0.1, 0.2, 1e-6, 0.0);
    EXPECT_EQ(segment(obs, config_of(adaptive, 300.0)), "0,1,2,3|4,5,6,7 / 8:ArcBelowMinimum");
    const auto two = track("a", "s", 0.0, 100.0, 2, 0.1, 0.2, 1e-6, 0.0);
    auto far = track("b", "s", 1000.0, 100.0, 3, 0.1, 0.2, 1e-6, 0.0);
    auto obs2 = two;
    obs2.insert(obs2.end(), far.begin(), far.end());
    EXPECT_EQ(segment(obs2, config_of(adaptive, 300.0, 3), 3), "2,3,4 / 0:ArcBelowMinimum 1:ArcBelowMinimum");
}

// Range-only groups are segmented on the range axis; FixedThresholds has no continuity test
// there and ignores its angular jump.
TEST(Segmentation, AngleFreeGroupsUseTheirAxis) {
    std::vector<Observation> obs;
    for (int i = 0; i < 4; ++i) {
        Observation o = observation("r" + std::to_string(i), "s", 10.0 * i, std::nullopt, std::nullopt);
        o.topocentric_state.elements.range = 1000.0 + (i == 3 ? 500.0 : 10.0 * i);
        obs.push_back(o);
    }
    EXPECT_EQ(segment(obs, config_of(fixed)), "0,1,2,3 /");
    EXPECT_EQ(segment(obs, config_of(adaptive)), "0,1,2 / 3:ArcBelowMinimum");
    // Two ranges at one epoch are two objects.
    obs[1].topocentric_state.epoch = obs[0].epoch();
    EXPECT_EQ(segment(obs, config_of(fixed)), "1,2,3 / 0:ArcBelowMinimum");
}

// An epoch the time tables cannot express in the group's prevailing system (UT1 past the end
// of any Earth-orientation table) cannot be timed: it is left Unsegmented and the rest forms.
TEST(Segmentation, UntimeableObservationIsUnsegmented) {
    std::vector<Observation> obs;
    for (int i = 0; i < 4; ++i) {
        Observation o = observation("o" + std::to_string(i), "s", 0.0, 0.1 + 1e-5 * i, 0.2);
        o.topocentric_state.epoch = time::ModifiedJulianDate{90000, i * 10'000'000'000LL, time::TimeSystem::UTC};
        obs.push_back(o);
    }
    obs[2].topocentric_state.epoch.time_system = time::TimeSystem::UT1;
    for (const auto& strategy : {adaptive, fixed, two_pass, TrackletFormation{FormRegimeCascade{}}}) {
        EXPECT_EQ(segment(obs, config_of(strategy)), "0,1,3 / 2:Unsegmented") << to_string(strategy);
    }
}

TEST(RegimeCascade, SeparatesCrossingAndInterleavedObjects) {
    const TrackletFormation cascade{FormRegimeCascade{}};
    // Two objects crossing at the same point in the middle frame, and a slow object beside
    // them; every frame holds one detection of each.
    std::vector<Observation> obs;
    for (int i = 0; i < 9; ++i) {
        const double t = 10.0 * i;
        const double d = 2e-5 * (t - 45.0);  // they cross between two frames
        obs.push_back(observation("a" + std::to_string(i), "s", t, 0.5 + d, 0.1 + d));
        obs.push_back(observation("b" + std::to_string(i), "s", t, 0.5 + d, 0.1 - d));
        obs.push_back(observation("c" + std::to_string(i), "s", t, 0.52 + 1e-7 * t, 0.1));
    }
    // Detections of one frame in a fixed, label-free order.
    std::stable_sort(obs.begin(), obs.end(), [](const Observation& x, const Observation& y) {
        if (x.epoch() != y.epoch()) return x.epoch() < y.epoch();
        return *x.topocentric_state.elements.declination < *y.topocentric_state.elements.declination;
    });
    const auto out = segment_sensor_group(obs, 0, obs.size(), config_of(cascade), 2);
    ASSERT_EQ(out.tracklet_groups.size(), 3u) << render(out);
    for (const auto& group : out.tracklet_groups) {
        EXPECT_EQ(group.size(), 9u);
        for (const std::size_t i : group) EXPECT_EQ(obs[i].id[0], obs[group[0]].id[0]) << render(out);
    }
    EXPECT_TRUE(out.orphans.empty());
}

TEST(RegimeCascade, DropsAWildDetectionAndADuplicate) {
    const TrackletFormation cascade{FormRegimeCascade{}};
    auto obs = track("a", "s", 0.0, 10.0, 10, 0.3, 0.1, 5e-5, 1e-5);
    obs[5].topocentric_state.elements.declination = 0.1 - 5e-4;  // 100" off the track
    Observation twin = obs[7];
    twin.id = "twin";
    twin.topocentric_state.elements.right_ascension = *twin.topocentric_state.elements.right_ascension + ARCSEC;
    obs.insert(obs.begin() + 8, twin);
    const auto out = segment_sensor_group(obs, 0, obs.size(), config_of(cascade), 2);
    EXPECT_EQ(render(out), "0,1,2,3,4,6,7,9,10 / 5:Unsegmented 8:Unsegmented");
}

// Two radar objects 3 km apart along one line of sight (0.02 deg, 25 m), their directions within
// the angle noise of each other in every frame, are two objects and not one detection delivered
// twice: each keeps its own detections in a tracklet of its own, while a detection delivered twice
// (at one range) is still dropped (old code: the farther object's detections were dropped as
// duplicates of the nearer's, and no tracklet was formed).
TEST(RegimeCascade, RadarDetectionsOfOneInstantAtTwoRangesAreTwoObjects) {
    const TrackletFormation cascade{FormRegimeCascade{}};
    const double angle_noise = 0.02 * std::numbers::pi / 180.0;
    std::mt19937 source(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<Observation> obs;
    for (int i = 0; i < 12; ++i) {
        const double t = 10.0 * i;
        for (const double apart : {0.0, 3.0}) {
            auto o = observation((apart > 0.0 ? "b" : "a") + std::to_string(i), "s", t,
                                 0.3 + 1e-3 * t + angle_noise * noise(source),
                                 0.1 + 2e-4 * t + angle_noise * noise(source));
            o.sensor.angular_noise = angle_noise;
            o.sensor.range_noise = 0.025;
            o.topocentric_state.elements.range = 1500.0 - 2.0 * t + 1e-3 * t * t + apart + 0.025 * noise(source);
            obs.push_back(o);
        }
    }
    Observation twin = obs[10];
    twin.id = "twin";
    obs.insert(obs.begin() + 12, twin);
    const auto out = segment_sensor_group(obs, 0, obs.size(), config_of(cascade), 2);
    ASSERT_EQ(out.tracklet_groups.size(), 2U) << render(out);
    for (const auto& group : out.tracklet_groups) {
        EXPECT_EQ(group.size(), 12U) << render(out);
        for (const std::size_t i : group) EXPECT_EQ(obs[i].id[0], obs[group[0]].id[0]) << render(out);
    }
    ASSERT_EQ(out.orphans.size(), 1U) << render(out);
    EXPECT_EQ(obs[out.orphans[0].first].id, "twin");
}

// Slow objects whose tracks pass over frames of the sensor are formed whole: one seen only every
// other frame and one that misses a detection, beside a faster object seen in every frame whose
// arc passes near them.
TEST(RegimeCascade, SlowObjectsThatMissFramesStayWhole) {
    const TrackletFormation cascade{FormRegimeCascade{}};
    std::vector<Observation> obs = track("a", "s", 0.0, 20.0, 9, 0.5, 0.1, 1e-5, 2e-6);
    auto b = track("b", "s", 0.0, 10.0, 17, 0.6, 0.1, -4e-6, 8e-6);
    b.erase(b.begin() + 7);
    const auto c = track("c", "s", 0.0, 10.0, 17, 0.4, 0.05, 2e-4, -1e-4);
    obs.insert(obs.end(), b.begin(), b.end());
    obs.insert(obs.end(), c.begin(), c.end());
    std::stable_sort(obs.begin(), obs.end(), [](const Observation& x, const Observation& y) { return x.epoch() < y.epoch(); });
    const auto out = segment_sensor_group(obs, 0, obs.size(), config_of(cascade), 3);
    ASSERT_EQ(out.tracklet_groups.size(), 3u) << render(out);
    for (const auto& group : out.tracklet_groups) {
        const char object = obs[group[0]].id[0];
        EXPECT_EQ(group.size(), object == 'a' ? 9u : object == 'b' ? 16u : 17u) << render(out);
        for (const std::size_t i : group) EXPECT_EQ(obs[i].id[0], object) << render(out);
    }
    EXPECT_TRUE(out.orphans.empty()) << render(out);
}

// Two LEO objects seen from one site, in circular two-body orbits whose lines of sight cross at
// `crossing_time`; the second reaches the shared line of sight `lag` seconds later, so that in
// the crossing frame the two detections lie a few tens of arcseconds apart. `heading` turns the
// second orbit's direction of motion at the crossing against the first one's (0: parallel
// planes, pi: head on), which sets the crossing angle on the sky.
std::vector<Observation> crossing_pair(double heading, double lag, double step, int frames) {
    const double mu = 398600.4418;  // km^3/s^2
    const double omega = 7.292115e-5;  // rad/s, the site turns with the Earth
    const double latitude = 0.6;
    auto site = [&](double t) -> Eigen::Vector3d {
        return Eigen::Vector3d{std::cos(latitude) * std::cos(omega * t), std::cos(latitude) * std::sin(omega * t),
                               std::sin(latitude)} * 6378.137;
    };
    const double crossing_time = step * (frames / 2);
    const Eigen::Vector3d zenith = site(crossing_time).normalized();
    const Eigen::Vector3d east = Eigen::Vector3d::UnitZ().cross(zenith).normalized();
    const Eigen::Vector3d sight = (zenith + 0.5 * east).normalized();  // about 63 deg elevation
    struct Orbit {
        Eigen::Vector3d p, q;  // position direction at the pass time, direction of motion
        double radius, rate, pass_time;
    };
    auto orbit = [&](double range, double turn, double pass_time) {
        const Eigen::Vector3d r = site(crossing_time) + range * sight;
        const Eigen::Vector3d p = r.normalized();
        const Eigen::Vector3d north = (Eigen::Vector3d::UnitZ() - p.z() * p).normalized();
        const Eigen::Vector3d q = std::cos(turn) * north + std::sin(turn) * p.cross(north);
        return Orbit{p, q, r.norm(), std::sqrt(mu / std::pow(r.norm(), 3)), pass_time};
    };
    const std::array<Orbit, 2> orbits = {orbit(700.0, 0.3, crossing_time), orbit(1100.0, 0.3 + heading,
                                                                                 crossing_time + lag)};
    std::mt19937 noise_source(7);
    std::normal_distribution<double> noise(0.0, ARCSEC);
    std::vector<Observation> obs;
    for (int i = 0; i < frames; ++i) {
        const double t = step * i;
        for (std::size_t k = 0; k < 2; ++k) {
            const Orbit& o = orbits[k];
            const double phase = o.rate * (t - o.pass_time);
            const Eigen::Vector3d r = o.radius * (std::cos(phase) * o.p + std::sin(phase) * o.q);
            const Eigen::Vector3d u = (r - site(t)).normalized();
            const double dec = std::asin(u.z()) + noise(noise_source);
            const double ra = std::atan2(u.y(), u.x()) + noise(noise_source) / std::cos(dec);
            obs.push_back(observation(std::string(1, "ab"[k]) + std::to_string(i), "s", t, ra, dec));
        }
    }
    return obs;
}

// Each object keeps its own detections through a crossing in one frame, whether the two tracks
// cross steeply or at a shallow angle, and whichever of the two is listed first in the frame. At
// 2230 and 1390 arcsec/s seen every 5 s, the great circle of each track misses its next detection
// by up to a few hundred arcseconds, more than the 65-69 arcsec between the two in the crossing
// frame. Headings 0.14, 0.2, 1 and 2.5 rad cross on the sky at 8.5, 11.7, 57 and 142 deg.
TEST(RegimeCascade, CrossingObjectsKeepTheirOwnDetections) {
    const TrackletFormation cascade{FormRegimeCascade{}};
    for (const double heading : {0.14, 0.2, 1.0, 2.5}) {
        for (const bool swapped : {false, true}) {
            auto obs = crossing_pair(heading, 0.05, 5.0, 25);
            if (swapped) {
                for (std::size_t i = 0; i + 1 < obs.size(); i += 2) std::swap(obs[i], obs[i + 1]);
            }
            const auto out = segment_sensor_group(obs, 0, obs.size(), config_of(cascade, 3600.0, 3), 3);
            std::size_t placed = 0;
            for (const auto& group : out.tracklet_groups) {
                placed += group.size();
                for (const std::size_t i : group) {
                    EXPECT_EQ(obs[i].id[0], obs[group[0]].id[0]) << "heading " << heading << ": " << render(out);
                }
            }
            EXPECT_GE(placed, obs.size() - 2) << "heading " << heading << ": " << render(out);
        }
    }
}

// One object first seen a frame or two before the crossing, or in it, while the other's track is
// long established: the young track and the old one each keep their own detections at crossing
// angles of 9 to 19 degrees (headings 0.15 to 0.33 rad), the two detections of the crossing frame
// 100 to 6,000 arcsec apart. Seen every 10 s, the quadratic through the old track's last three
// detections misses its next one by about 100 arcsec near the zenith, more than the other
// object's detection there.
TEST(RegimeCascade, AnObjectFirstSeenAtACrossingKeepsItsOwnDetections) {
    const TrackletFormation cascade{FormRegimeCascade{}};
    for (const double heading : {0.15, 0.2, 0.26, 0.33}) {
        for (const int first_frame : {10, 11, 12}) {
            for (const char late : {'a', 'b'}) {
                for (const double lag : {0.05, 1.0, 3.0}) {
                    SCOPED_TRACE(testing::Message() << "heading " << heading << ", " << late << " from frame "
                                                    << first_frame << ", lag " << lag);
                    const auto all = crossing_pair(heading, lag, 10.0, 25);
                    std::vector<Observation> obs;
                    for (std::size_t i = 0; i < all.size(); ++i)
                        if (all[i].id[0] != late || static_cast<int>(i / 2) >= first_frame) obs.push_back(all[i]);
                    const auto out = segment_sensor_group(obs, 0, obs.size(), config_of(cascade, 300.0, 3), 3);
                    std::size_t placed = 0;
                    for (const auto& group : out.tracklet_groups) {
                        placed += group.size();
                        for (const std::size_t i : group) EXPECT_EQ(obs[i].id[0], obs[group[0]].id[0]) << render(out);
                    }
                    EXPECT_GE(placed, obs.size() - 2) << render(out);
                }
            }
        }
    }
}

}  // namespace tracklet_segmentation_test
