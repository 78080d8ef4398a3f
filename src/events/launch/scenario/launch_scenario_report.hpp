#pragma once
// The key epochs and metrics of one generated launch scenario (a co-orbital or high-velocity
// intercept, or a new launch onto a suspected orbit), and its JSON text form. Fields that do
// not apply to a family are absent or empty.
#include <optional>
#include <string>
#include <vector>

#include "common/json_reader.hpp"
#include "events/launch/intercept_endgame.hpp"
#include "events/launch/launch_scenario_kind.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::events {

struct LaunchScenarioReport {
    LaunchScenarioKind kind = LaunchScenarioKind::CoOrbital;
    time::ModifiedJulianDate launch_epoch;
    std::optional<time::ModifiedJulianDate> injection_epoch;
    time::ModifiedJulianDate tail_end_epoch;
    std::optional<time::ModifiedJulianDate> intercept_epoch;
    std::optional<double> departure_delta_v;  // km/s
    std::optional<double> closing_speed;      // km/s
    std::vector<time::ModifiedJulianDate> transfer_burn_epochs;
    std::optional<time::ModifiedJulianDate> settle_epoch;
    std::optional<bool> staged;
    double departure_burn_duration = 0.0;  // s
    double propellant_consumed = 0.0;      // kg
    InterceptEndgame endgame = InterceptEndgame::KineticHit;

    bool operator==(const LaunchScenarioReport&) const = default;

    // Compact JSON, keys in field order; absent values and non-finite numbers are null.
    [[nodiscard]] std::string to_json() const;
    // Reads the object (keys in any order) or the 13-element array form. A null duration or
    // propellant mass reads as NaN, the non-finite value the writer wrote as null, so every
    // written report reads back.
    [[nodiscard]] static json::Read<LaunchScenarioReport> deserialize_json(json::Reader& reader);
    // The whole text: one value and nothing but white space after it.
    [[nodiscard]] static json::Read<LaunchScenarioReport> from_json(std::string_view text);
};

}  // namespace tarvelo::events
