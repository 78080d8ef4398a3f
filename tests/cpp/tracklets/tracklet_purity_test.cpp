#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "estimation/tracklets/tracklet_purity.hpp"

namespace tracklet_purity_test {

using namespace tarvelo::estimation;

constexpr double ARCSEC = 4.848136811095359e-6;
constexpr std::size_t FRAMES = 30;

Eigen::Vector3d unit(double ra, double dec) {
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// Two objects on one curving arc across the sky, 0.05 rad a frame 10 s apart, the second 500
// arcsec north of the first (250 times the 2 arcsec noise, a hundredth of a frame's step), seen in
// every frame: detection 2i is the first object's in frame i, 2i + 1 the second's. With `stray`,
// the first object's detection of frame 15 lies 4,000 arcsec off its track instead.
MotionContext pair(bool stray = false) {
    std::mt19937 source(7);
    std::normal_distribution<double> noise(0.0, 2.0 * ARCSEC);
    MotionContext c;
    for (std::size_t i = 0; i < FRAMES; ++i) {
        const double t = 10.0 * static_cast<double>(i);
        const double ra = 0.1 + 0.005 * t + 2e-6 * t * t;
        const double dec = 0.2 + 1e-3 * std::sin(t / 100.0);
        for (const double offset : {0.0, 500.0 * ARCSEC}) {
            const double off = stray && i == 15 && offset == 0.0 ? 4000.0 * ARCSEC : 0.0;
            c.times.push_back(t);
            c.directions.push_back(unit(ra + noise(source), dec + offset + off + noise(source)));
            c.noise.push_back(2.0 * ARCSEC);
        }
    }
    return c;
}

std::vector<std::size_t> of_object(std::size_t object) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < FRAMES; ++i) out.push_back(2 * i + object);
    return out;
}

// The largest number of one object's detections in one segment; fails on a mixed segment.
std::size_t longest_of(const std::vector<std::vector<std::size_t>>& segments, std::size_t object) {
    std::size_t longest = 0;
    for (const auto& s : segments) {
        for (const std::size_t d : s) EXPECT_EQ(d % 2, s.front() % 2) << "a segment holds both objects";
        if (!s.empty() && s.front() % 2 == object) longest = std::max(longest, s.size());
    }
    return longest;
}

// Two tracks of a pair (detection 2i the first object's in frame i, 2i + 1 the second's) that
// swap objects every two frames.
std::vector<std::vector<std::size_t>> swapping_tracks() {
    std::vector<std::vector<std::size_t>> swapped(2);
    for (std::size_t i = 0; i < FRAMES; ++i) {
        const std::size_t first = (i / 2) % 2;
        swapped[0].push_back(2 * i + first);
        swapped[1].push_back(2 * i + 1 - first);
    }
    return swapped;
}

// Segments that each hold one object's detections come back as they were.
TEST(TrackletPurity, PureSegmentsComeBackAsTheyWere) {
    const MotionContext c = pair();
    const std::vector<std::vector<std::size_t>> segments = {of_object(0), of_object(1)};
    EXPECT_EQ(keep_segments_pure(c, segments, 5.0), segments);
}

// Two tracks that swapped objects every two frames (as a tracker's gate allowing a frame's
// bending does for objects a few kilometres apart) become one track of each object, each holding
// nearly all of its object's detections.
TEST(TrackletPurity, TracksSwappingTwoCloseObjectsAreGrownApart) {
    const MotionContext c = pair();
    const auto out = keep_segments_pure(c, swapping_tracks(), 5.0);
    EXPECT_GE(longest_of(out, 0), FRAMES - 2);
    EXPECT_GE(longest_of(out, 1), FRAMES - 2);
}

// A detection 4,000 arcsec off a track (another object's, its own detection in no segment) is
// taken out of it; the track keeps every other detection.
TEST(TrackletPurity, ADetectionFarOffTheTrackIsTakenOut) {
    const MotionContext c = pair(true);
    const auto out = keep_segments_pure(c, {of_object(0)}, 5.0);
    ASSERT_EQ(out.size(), 1U);
    std::vector<std::size_t> expected = of_object(0);
    expected.erase(expected.begin() + 15);
    EXPECT_EQ(out[0], expected);
}

// Two objects on one circular orbit 500 km up, `apart` km apart along it, seen every 10 s for
// five minutes by a radar (0.02 deg, 25 m) under the ground track, 200 km to one side: detection
// 2i is the first object's in frame i, 2i + 1 the second's. Their ranges differ by up to
// `apart` km away from the closest approach and cross there, where the two lie 10 to 20 angle
// sigma apart across the line of sight.
MotionContext radar_pair(double apart, unsigned seed) {
    constexpr double EARTH = 6378.137;
    constexpr double RADIUS = EARTH + 500.0;
    constexpr double ANGLE = 0.02 * 3.14159265358979323846 / 180.0;
    constexpr double RANGE = 0.025;
    const double rate = std::sqrt(398600.4418 / (RADIUS * RADIUS * RADIUS));
    const Eigen::Vector3d observer = EARTH * Eigen::Vector3d(std::cos(0.03), 0.0, std::sin(0.03));
    std::mt19937 source(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    MotionContext c;
    for (std::size_t i = 0; i < FRAMES; ++i) {
        const double t = 10.0 * static_cast<double>(i) - 150.0;
        for (const double behind : {0.0, apart / RADIUS}) {
            const double theta = rate * t - behind;
            const Eigen::Vector3d truth = RADIUS * Eigen::Vector3d(std::cos(theta), std::sin(theta), 0.0);
            const Eigen::Vector3d sight = (truth - observer).normalized();
            const Eigen::Vector3d across1 = sight.cross(Eigen::Vector3d::UnitZ()).normalized();
            const Eigen::Vector3d across2 = sight.cross(across1);
            const Eigen::Vector3d seen =
                (sight + ANGLE * (noise(source) * across1 + noise(source) * across2)).normalized();
            const double range = (truth - observer).norm() + RANGE * noise(source);
            c.times.push_back(t);
            c.directions.push_back(seen);
            c.noise.push_back(ANGLE);
            c.positions.push_back(observer + range * seen);
            c.position_noise.push_back(std::hypot(RANGE, range * ANGLE));
            c.range_noise.push_back(RANGE);
        }
    }
    return c;
}

// The radar pair's two tracks, swapping objects every two frames as the tracker's gate lets
// them, come apart into one track of each object, each holding nearly all of its detections,
// though near the closest approach their ranges cross (old code: curves through four neighbours,
// carried one step beyond them, admitted the other object there, and tracks of both objects
// came back).
TEST(TrackletPurity, RadarTracksOfTwoObjectsWhoseRangesCrossAreGrownApart) {
    for (const auto& [apart, seed] : {std::pair{3.0, 1U}, {3.0, 2U}, {2.0, 3U}, {4.5, 4U}}) {
        SCOPED_TRACE(testing::Message() << apart << " km apart, seed " << seed);
        const MotionContext c = radar_pair(apart, seed);
        const auto out = keep_segments_pure(c, swapping_tracks(), 5.0);
        EXPECT_GE(longest_of(out, 0), FRAMES - 2);
        EXPECT_GE(longest_of(out, 1), FRAMES - 2);
    }
}

// The radar pair a kilometre apart: 40 range sigma where their ranges differ most, and at the
// crossing 5 angle sigma apart across the line of sight, where neither track can tell whose a
// detection is. Every track holds one object, and each object's tracks hold most of its
// detections, whether or not they join across the crossing (old code: cores of five detections,
// whose curves carried one step on admit the other object, gave tracks of both).
TEST(TrackletPurity, RadarTracksOfTwoObjectsAKilometreApartHoldOneObjectEach) {
    for (const unsigned seed : {5U, 6U, 8U, 10U}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const auto out = keep_segments_pure(radar_pair(1.0, seed), swapping_tracks(), 5.0);
        for (const std::size_t object : {0U, 1U}) {
            std::size_t held = 0;
            for (const auto& s : out)
                if (!s.empty() && s.front() % 2 == object) held += s.size();
            EXPECT_GE(held, FRAMES * 3 / 4) << "object " << object;
            EXPECT_GE(longest_of(out, object), FRAMES / 3) << "object " << object;
        }
    }
}

// The radar pair 0.6-0.7 km apart: 25 range sigma at the ends of the pass, within the noise where
// the ranges cross. Every track holds one object, and each object's tracks hold at least half of
// its detections, those on both sides of the crossing (old code: a core ending where its curve,
// carried one step beyond eight nodes, admits either object's detection counted as a guess, so no
// core was found away from the crossing, and the tracks that came back held both objects).
TEST(TrackletPurity, RadarTracksOfTwoObjectsUnderAKilometreApartHoldOneObjectEach) {
    for (const auto& [apart, seed] : {std::pair{0.6, 2U}, {0.6, 3U}, {0.7, 2U}, {0.7, 6U}}) {
        SCOPED_TRACE(testing::Message() << apart << " km apart, seed " << seed);
        const auto out = keep_segments_pure(radar_pair(apart, seed), swapping_tracks(), 5.0);
        for (const std::size_t object : {0U, 1U}) {
            std::size_t held = 0;
            for (const auto& s : out)
                if (!s.empty() && s.front() % 2 == object) held += s.size();
            EXPECT_GE(held, FRAMES / 2) << "object " << object;
            EXPECT_GE(longest_of(out, object), FRAMES / 4) << "object " << object;
        }
    }
}

}  // namespace tracklet_purity_test
