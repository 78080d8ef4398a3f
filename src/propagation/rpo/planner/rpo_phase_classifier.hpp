#pragma once
// Rendezvous or proximity operations: the stays of a geometry inside the range boundary, each
// classified by its dwell against a fraction of the target's period.
#include <optional>
#include <span>
#include <vector>

#include "elements/ephemeris.hpp"
#include "propagation/rpo/windows/relative_trajectory.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

inline constexpr const char* PROXIMITY_OPERATIONS_PHASE = "proximity-operations";
inline constexpr const char* RENDEZVOUS_PHASE = "rendezvous";

[[nodiscard]] constexpr const char* phase_name(bool proximity_operations) {
    return proximity_operations ? PROXIMITY_OPERATIONS_PHASE : RENDEZVOUS_PHASE;
}

struct RPOStay {
    time::ModifiedJulianDate start_epoch;
    time::ModifiedJulianDate end_epoch;
    bool is_proximity_operations = false;

    // end - start; an error only across time systems without tables.
    [[nodiscard]] std::optional<time::TimeSpan> dwell() const;

    friend bool operator==(const RPOStay&, const RPOStay&) = default;
};

struct RPOPhaseClassifier {
    double range_boundary = 0.0;  // [km]
    double target_period = 0.0;   // [s]
    double dwell_ratio = 0.0;     // stays at least this many periods long are proximity operations

    // dwell_ratio x period as a span (NaN gives zero), read back in seconds.
    [[nodiscard]] double dwell_threshold_seconds() const;

    // One stay per condition window of the range-boundary gate set, ascending. `check_crossings`
    // selects the window search with the permission check; both agree here since the boundary
    // set grants every crossing.
    [[nodiscard]] std::vector<RPOStay> classify(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                                const time::TimeSpan& step, bool check_crossings = false) const;
};

// The longest stay, the later one on equal dwell; nothing for none.
[[nodiscard]] std::optional<RPOStay> governing_stay(std::span<const RPOStay> stays);

}  // namespace tarvelo::propagation
