/*
 * Builds and copies a sensor's host. A ground station is held by value in the variant, and an
 * observer satellite is held behind a `unique_ptr`. Copying clones the satellite so each platform
 * owns its own, while moving just transfers the pointer.
 */
#include "events/sensor_schedule/sensor_platform.hpp"

#include <type_traits>

#include "bodies/satellite/satellite.hpp"

namespace tarvelo::events {

SensorPlatform::SensorPlatform(Host host) : host_(std::move(host)) {}

SensorPlatform SensorPlatform::ground_station(bodies::GroundStation station) {
    // `in_place_index<0>` selects the `GroundStation` alternative, matching kind value 0.
    return SensorPlatform(Host(std::in_place_index<0>, std::move(station)));
}

SensorPlatform SensorPlatform::observer_satellite(bodies::Satellite satellite) {
    return SensorPlatform(Host(std::make_unique<bodies::Satellite>(std::move(satellite))));
}

SensorPlatform::SensorPlatform(const SensorPlatform& other)
    : host_(std::visit(
          [](const auto& host) -> Host {
              if constexpr (std::is_same_v<std::remove_cvref_t<decltype(host)>, bodies::GroundStation>)
                  return Host(host);
              else
                  return Host(host ? std::make_unique<bodies::Satellite>(host->clone()) : nullptr);
          },
          other.host_)) {}

SensorPlatform::SensorPlatform(SensorPlatform&&) noexcept = default;
SensorPlatform& SensorPlatform::operator=(SensorPlatform&&) noexcept = default;
SensorPlatform::~SensorPlatform() = default;

SensorPlatform& SensorPlatform::operator=(const SensorPlatform& other) {
    // Builds the full copy first and then move-assigns it, so a throwing clone leaves `*this`
    // unchanged.
    if (this != &other) *this = SensorPlatform(other);
    return *this;
}

const bodies::GroundStation* SensorPlatform::station() const {
    return std::get_if<bodies::GroundStation>(&host_);
}

const bodies::Satellite* SensorPlatform::satellite() const {
    // Yields null for a ground-station host, and also when the held pointer is itself null.
    const auto* satellite = std::get_if<std::unique_ptr<bodies::Satellite>>(&host_);
    return satellite ? satellite->get() : nullptr;
}

}  // namespace tarvelo::events
