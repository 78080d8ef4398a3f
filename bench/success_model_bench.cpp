// Times RPOSuccessModel::evaluate per candidate plan: a six-hour closed-form geometry with three
// burns, one condition-window requirement over the whole span (two hours required) and one per
// visit the geometry makes to a waypoint at its start, at the planner's 60 s step; range and
// range-rate gates, then with a lighting gate as well (central differences of the chaser's
// shadow margin; the LEO chaser meets the Earth's shadow, so that probability is 0).
// Usage: success_model_bench [repeats]
// Prints the requirement count, then one "case=<name> probability=<p> binding=<gate> seconds=<wall per
// evaluation>" line per measurement.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "propagation/rpo/success/rpo_success_model.hpp"

using namespace tarvelo;
using namespace tarvelo::propagation;

namespace {

constexpr double MU = 398600.4418;
constexpr double RADIUS = 7000.0;
// TT epochs reach the analytic Sun without the time tables.
const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(60310, 0, time::TimeSystem::TT);
constexpr double SPAN = 21600.0;

std::shared_ptr<const elements::Ephemeris> chief_arc(double n) {
    auto arc = std::make_shared<elements::Ephemeris>();
    arc->satellite_id = "chief";
    const double v = std::sqrt(MU / RADIUS);
    for (double t = 0.0; t <= SPAN; t += 60.0) {
        const double u = n * t;
        arc->states.push_back({add_seconds(T0, t), {RADIUS * std::cos(u), RADIUS * std::sin(u), 0.0},
                               elements::CartesianVector{-v * std::sin(u), v * std::cos(u), 0.0}, std::nullopt,
                               frames::ReferenceFrame::TEME});
    }
    return arc;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
    const double n = std::sqrt(MU / (RADIUS * RADIUS * RADIUS));
    const elements::CartesianState start{T0, {0.5, 0.3, 0.2}, elements::CartesianVector{0.00015, -0.0011, 0.0},
                                         std::nullopt, frames::ReferenceFrame::RIC};
    std::vector<RelativeBurn> burns{{add_seconds(T0, 3600.0), {0.0002, 0.0, 0.0}},
                                    {add_seconds(T0, 9000.0), {0.0, -0.0001, 0.0001}},
                                    {add_seconds(T0, 15000.0), {-0.0001, 0.0, 0.0}}};
    const auto trajectory = ClosedFormTrajectory::polygonal(n, start, burns, add_seconds(T0, SPAN));
    if (!trajectory) {
        std::fprintf(stderr, "%s\n", trajectory.error().message().c_str());
        return 1;
    }
    const RPOSuccessModel model =
        RPOSuccessModel(n, chief_arc(n), RPODispersion(RPONavigationSigmas{0.01, 0.02, 0.01}, 0.01), T0,
                        time::TimeSpan::from_seconds(60.0))
            .with_burns(burns);
    RPOConstraints range;
    range.minimum_range = 0.1;
    range.maximum_range = 20.0;
    range.maximum_range_rate = 0.01;
    range.minimum_duration = time::TimeSpan::from_seconds(7200.0);
    RPOConstraints lit = range;
    lit.allow_sensor_eclipse = false;
    const InspectionWaypoint waypoint = InspectionWaypoint::create({0.5, 0.3, 0.2})->with_tolerance(0.5).with_dwell(time::TimeSpan::from_seconds(60.0));
    std::vector<RPORequirement> requirements{
        RPORequirement::condition_window({T0, add_seconds(T0, SPAN)}, range, "condition window")};
    for (const WaypointVisit& visit : find_visits(waypoint, *trajectory, {}, {}, time::TimeSpan::from_seconds(60.0)))
        requirements.push_back(RPORequirement::visit(visit, "visit"));
    std::printf("requirements=%zu\n", requirements.size());
    for (const auto& [name, gates] : {std::pair{"range", range}, std::pair{"range+lighting", lit}}) {
        RPOSuccess success;
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < repeats; ++r) success = model.evaluate(*trajectory, gates, requirements);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("case=%s probability=%.6f binding=%s seconds=%.6f\n", name, success.probability,
                    success.gates.empty() ? "none" : success.gates.front().gate.c_str(), wall / repeats);
    }
    return 0;
}
