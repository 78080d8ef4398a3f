#pragma once
// A launch window: the inclusive span of liftoff epochs a window sweep evaluates, and its
// epoch grid, which nests across priorities (Speed within Balanced within Precision).
#include <expected>
#include <string>
#include <vector>

#include "common/performance_priority.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::events {

struct LaunchWindowError {
    enum class Kind { Conversion, EndBeforeStart };
    Kind kind;
    std::string detail;   // Conversion: the time error's text
    double seconds = 0;   // EndBeforeStart: how far end lies before start

    [[nodiscard]] std::string message() const;
};

struct LaunchWindow {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;

    // Refuses a start that cannot be expressed in end's time system, then an end before start.
    [[nodiscard]] static std::expected<LaunchWindow, LaunchWindowError> make(time::ModifiedJulianDate start,
                                                                             time::ModifiedJulianDate end);

    // end - start in seconds (start taken into end's time system); 0 when that conversion fails,
    // which a window built by make() rules out.
    [[nodiscard]] double duration_seconds() const;

    // [start] for a span <= 0; else 9 / 5 / 3 epochs (Precision / Balanced / Speed) at
    // start + i * span / (n - 1), in start's time system. The product i * span is formed first,
    // so the same fraction of the span gives the same offset at every n.
    [[nodiscard]] std::vector<time::ModifiedJulianDate> epochs(PerformancePriority priority) const;
};

}  // namespace tarvelo::events
