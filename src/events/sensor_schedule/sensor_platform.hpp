#pragma once
// The host a sensor is mounted on: a ground station or an observer satellite, each held as the
// platform's own full copy, so later changes to the host it was built from never reach it.
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "bodies/ground_station.hpp"
#include "common/enum_members.hpp"

namespace tarvelo::bodies {
class Satellite;
}  // namespace tarvelo::bodies

namespace tarvelo::events {

enum class SensorPlatformKind : std::uint8_t {
    GroundStation = 0,
    ObserverSatellite = 1,
};

[[nodiscard]] constexpr auto enum_members(SensorPlatformKind) {
    using enum SensorPlatformKind;
    return std::to_array<EnumMember<SensorPlatformKind>>(
        {{GroundStation, "GroundStation"}, {ObserverSatellite, "ObserverSatellite"}});
}

class SensorPlatform {
public:
    [[nodiscard]] static SensorPlatform ground_station(bodies::GroundStation station);
    // Holds `satellite` (the caller's clone) in an allocation of its own.
    [[nodiscard]] static SensorPlatform observer_satellite(bodies::Satellite satellite);

    // Copies clone an observer satellite.
    SensorPlatform(const SensorPlatform& other);
    SensorPlatform& operator=(const SensorPlatform& other);
    SensorPlatform(SensorPlatform&&) noexcept;
    SensorPlatform& operator=(SensorPlatform&&) noexcept;
    ~SensorPlatform();

    [[nodiscard]] SensorPlatformKind kind() const { return static_cast<SensorPlatformKind>(host_.index()); }
    // The embedded host of that kind, or null for the other kind.
    [[nodiscard]] const bodies::GroundStation* station() const;
    [[nodiscard]] const bodies::Satellite* satellite() const;

private:
    using Host = std::variant<bodies::GroundStation, std::unique_ptr<bodies::Satellite>>;
    explicit SensorPlatform(Host host);

    Host host_;
};

[[nodiscard]] inline std::string_view to_string(const SensorPlatform& platform) { return enum_text(platform.kind()); }

}  // namespace tarvelo::events
