#include <gtest/gtest.h>

#include <cmath>
#include <random>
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
    std::vector<std::vector<std::size_t>> swapped(2);
    for (std::size_t i = 0; i < FRAMES; ++i) {
        const std::size_t first = (i / 2) % 2;
        swapped[0].push_back(2 * i + first);
        swapped[1].push_back(2 * i + 1 - first);
    }
    const auto out = keep_segments_pure(c, swapped, 5.0);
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

}  // namespace tracklet_purity_test
