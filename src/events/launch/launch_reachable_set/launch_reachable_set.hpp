#pragma once
// Where an ascending vehicle could be at a later query epoch if, at a divert time, it spent the
// whole remaining delta-v of its active stage at once in another direction: a cloud of seeded
// directions (the full sphere or a cone about the velocity), each propagated on a two-body
// orbit. The full budget at once, with no structural limit, over-states reach.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "events/launch/ascent_profile/ascent_profile.hpp"

namespace tarvelo::events {

struct DivertConfig {
    std::optional<double> max_divert_angle;  // cone half-angle [rad]; absent: full sphere
    time::ModifiedJulianDate query_epoch;
    std::uint64_t seed = 7323590847172059ULL;
    PerformancePriority priority = PerformancePriority::Balanced;
};

struct DivertSample {
    elements::CartesianVector delta_v;  // TEME impulse [km/s]; its length is the budget
    elements::CartesianState state;     // TEME at the query epoch
};

struct DivertError {
    enum class Kind { BeforeLiftoff, AfterInjection, InvalidConfig, SpeedTooSmall, Propagation, EpochDifference };
    Kind kind;
    double value = 0.0;  // seconds, half-angle or speed
    std::string detail{};  // the propagation or time-conversion message

    [[nodiscard]] std::string message() const;
};

// A particle, or the nominal, whose two-body flight meets the Earth's surface (the WGS 84 ellipsoid)
// before the query epoch has no state there: it keeps its place in the cloud, flagged by a
// not-a-number position and no velocity, so that no state inside the Earth is returned and the
// extent leaves it out.
struct LaunchReachableSet {
    time::ModifiedJulianDate epoch;     // the query epoch
    std::vector<DivertSample> samples;  // direction order; direction 0 is the cone axis
    elements::CartesianState nominal;   // no-divert state at the query epoch
    double budget = 0.0;                // km/s

    // Particles per cloud: Precision 1024, Balanced 256, Speed 64.
    [[nodiscard]] static std::size_t cloud_size(PerformancePriority priority) noexcept;

    // `profile` must keep its samples; `vehicle` is the one it was flown with. Epoch differences
    // across time systems need the time tables; a failed one is an EpochDifference error.
    [[nodiscard]] static std::expected<LaunchReachableSet, DivertError> divert(const AscentProfile& profile,
                                                                               const LaunchVehicle& vehicle,
                                                                               const time::ModifiedJulianDate& t,
                                                                               const DivertConfig& config);
};

}  // namespace tarvelo::events
