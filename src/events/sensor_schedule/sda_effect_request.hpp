#pragma once
// Tasking by intent: a mission effect with its goal on one target, validated, and lowered over a
// horizon into the task request the scheduler places. Custody derives its revisit cadence from
// the target's covariance growth and from how far a manoeuvring target could drift.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "events/sensor_schedule/sensor_task.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {

inline constexpr double CUSTODY_MINIMUM_REVISIT_SECONDS = 60.0;
// The revisit comes before the predicted error reaches the goal, at this fraction of the time.
inline constexpr double CUSTODY_GROWTH_MARGIN = 0.8;

struct SDAEffectRequest {
    SDAMissionEffect effect;
    SharedSatellite satellite;
    double mission_value = 1.0;
    std::uint32_t priority = 1;

    // The first failing check: mission value, priority, then the goal's parameters.
    [[nodiscard]] std::optional<std::string> validate() const;
    // The task request of this effect over [start, end]; not validated.
    [[nodiscard]] SensorTaskRequest deconstruct(const time::ModifiedJulianDate& start,
                                                const time::ModifiedJulianDate& end) const;
};

// Position sigma [km] of the target's covariance at start + (i / 7)(end - start), i = 0..7;
// absent where it cannot be formed.
using CustodyProbe = std::array<std::optional<double>, 8>;

[[nodiscard]] CustodyProbe custody_covariance_probe(const bodies::Satellite& satellite,
                                                    const time::ModifiedJulianDate& start,
                                                    const time::ModifiedJulianDate& end);
// The Custody cadence; absent (one look) without a usable covariance at the horizon start.
[[nodiscard]] std::optional<time::TimeSpan> custody_revisit_interval(
    const bodies::Satellite& satellite, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const CustodyProbe& probe, double max_position_error, double maneuver_delta_v_bound);
// (sigma0 [km], growth rate [km/s]) of the probe over [start, end]; absent when the span is not
// positive or the first point is missing.
[[nodiscard]] std::optional<std::pair<double, double>> custody_growth(const CustodyProbe& probe,
                                                                      const time::ModifiedJulianDate& start,
                                                                      const time::ModifiedJulianDate& end);

struct LoweredEffects {
    std::vector<SensorTaskRequest> requests;      // one per effect, in order
    std::map<std::string, CustodyProbe> probes;  // one per Custody target id
};

// Validated effects lowered over [start, end]; Custody targets probed once per id.
[[nodiscard]] LoweredEffects lower_effect_requests(std::span<const SDAEffectRequest> effects,
                                                   const time::ModifiedJulianDate& start,
                                                   const time::ModifiedJulianDate& end);

}  // namespace tarvelo::events
