// A platform owns its host: copies of an observer-satellite platform clone the satellite into
// an allocation of their own, and assignment between the two kinds swaps the host whole.
#include <gtest/gtest.h>

#include "bodies/satellite/satellite.hpp"
#include "events/sensor_schedule/sensor_platform.hpp"

namespace tarvelo::events {
namespace {

// The geodetic position carries the given id, so tests can tell stations apart through
// position().id.
bodies::GroundStation station(const char* id) {
    elements::GeodeticPosition position{id, "site", 0.7, -1.9, 0.35};
    return bodies::GroundStation(position);
}

// The fuel tank gives the clone a second member to check, showing it carries more than the id.
bodies::Satellite satellite(const char* id) {
    bodies::Satellite s;
    s.id = id;
    s.tanks.push_back({"fuel", 5.0});
    return s;
}

// Different pointers with the same contents show that the copy built its own satellite rather than
// sharing the source's.
TEST(SensorPlatform, CopiesCloneTheObserverSatellite) {
    const SensorPlatform observer = SensorPlatform::observer_satellite(satellite("obs"));
    const SensorPlatform copy = observer;
    ASSERT_NE(copy.satellite(), nullptr);
    EXPECT_NE(copy.satellite(), observer.satellite());
    EXPECT_EQ(copy.satellite()->id, "obs");
    EXPECT_EQ(copy.satellite()->tanks.size(), 1u);
    EXPECT_EQ(copy.kind(), SensorPlatformKind::ObserverSatellite);
    EXPECT_EQ(copy.station(), nullptr);
    EXPECT_EQ(to_string(copy), "ObserverSatellite");
}

// Assignment switches the kind in both directions, and after each switch the accessor for the
// other kind returns null.
TEST(SensorPlatform, AssignmentReplacesTheHostWhole) {
    SensorPlatform platform = SensorPlatform::ground_station(station("a"));
    EXPECT_EQ(to_string(platform), "GroundStation");
    ASSERT_NE(platform.station(), nullptr);
    EXPECT_EQ(platform.station()->position().id, "a");

    const SensorPlatform observer = SensorPlatform::observer_satellite(satellite("obs"));
    // Copy-assigning from an observer platform gives this platform a satellite at a new address,
    // not the observer's own.
    platform = observer;
    ASSERT_NE(platform.satellite(), nullptr);
    EXPECT_NE(platform.satellite(), observer.satellite());
    EXPECT_EQ(platform.station(), nullptr);

    platform = SensorPlatform::ground_station(station("b"));
    ASSERT_NE(platform.station(), nullptr);
    EXPECT_EQ(platform.station()->position().id, "b");
    EXPECT_EQ(platform.satellite(), nullptr);
}

// After a move the source has no satellite left, and copying it yields a platform whose
// satellite() is null.
TEST(SensorPlatform, AMovedFromPlatformCopiesWithoutAHost) {
    SensorPlatform source = SensorPlatform::observer_satellite(satellite("obs"));
    const SensorPlatform taken = std::move(source);
    EXPECT_EQ(taken.satellite()->id, "obs");
    const SensorPlatform copy = source;  // the platform stays usable after a move
    EXPECT_EQ(copy.satellite(), nullptr);
}

}  // namespace
}  // namespace tarvelo::events
