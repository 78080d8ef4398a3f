// Times the condition-window search over a one-day closed-form relative trajectory (an NMC with
// three corrective burns) at 60 s and 1 s steps, with range and range-rate gates, then with a
// lighting gate as well (a Sun position and a RIC triad per sample).
// Usage: condition_windows_bench [repeats]
// Prints one "case=<name> step=<s> windows=<count> seconds=<wall per search>" line per measurement.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/rpo/windows/condition_windows.hpp"

using namespace tarvelo;
using namespace tarvelo::propagation;

namespace {

constexpr double MU = 398600.4418;
constexpr double RADIUS = 7000.0;
// TT epochs reach the analytic Sun without the time tables.
const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(60310, 0, time::TimeSystem::TT);

// A circular chief sampled every 60 s over the day, for the lighting gate.
elements::Ephemeris chief_arc(double n) {
    elements::Ephemeris arc;
    arc.satellite_id = "chief";
    const double v = std::sqrt(MU / RADIUS);
    for (double t = 0.0; t <= 86400.0; t += 60.0) {
        const double u = n * t;
        arc.states.push_back({add_seconds(T0, t), {RADIUS * std::cos(u), RADIUS * std::sin(u) * 0.8, RADIUS * std::sin(u) * 0.6},
                              elements::CartesianVector{-v * std::sin(u), v * std::cos(u) * 0.8, v * std::cos(u) * 0.6},
                              std::nullopt, frames::ReferenceFrame::TEME});
    }
    return arc;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    const double n = std::sqrt(MU / (RADIUS * RADIUS * RADIUS));
    const elements::CartesianState start{T0, {0.5, 0.3, 0.2}, elements::CartesianVector{0.00015, -0.0011, 0.0},
                                         std::nullopt, frames::ReferenceFrame::RIC};
    const auto trajectory = ClosedFormTrajectory::polygonal(
        n, start,
        {{add_seconds(T0, 21600.0), {0.0002, 0.0, 0.0}},
         {add_seconds(T0, 43200.0), {0.0, -0.0001, 0.0001}},
         {add_seconds(T0, 64800.0), {-0.0001, 0.0, 0.0}}},
        add_seconds(T0, 86400.0));
    if (!trajectory) {
        std::fprintf(stderr, "%s\n", trajectory.error().message().c_str());
        return 1;
    }
    const elements::Ephemeris chief = chief_arc(n);
    RPOConstraints range;
    range.minimum_range = 0.4;
    range.maximum_range = 1.2;
    range.maximum_range_rate = 0.0008;
    RPOConstraints lit = range;
    lit.allow_sensor_eclipse = false;
    for (const auto& [name, gates] : {std::pair{"range", range}, std::pair{"range+lighting", lit}}) {
        for (const double step : {60.0, 1.0}) {
            std::size_t windows = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (int r = 0; r < repeats; ++r)
                windows = find_condition_windows(*trajectory, chief, gates, time::TimeSpan::from_seconds(step)).size();
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("case=%s step=%g windows=%zu seconds=%.6f\n", name, step, windows, wall / repeats);
        }
    }
    return 0;
}
