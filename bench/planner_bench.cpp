// Times RPOPlanner::solve on a near-field case (chaser 3 km behind the target) and a far-field
// case (chaser 10 km above it, outside the 0.001 separation ratio), with truth verification off
// and on. Point-mass satellites on a 6900 km circular orbit, a 6 h (near) or 12 h (far) deadline.
// Usage: TARVELO_DATA_DIR=<dir holding tests/data/eop/*> planner_bench <threads> [repeats]; the pool
// is sized once, so run it once per thread count (1, then the machine's cores). Prints one "case=<name> truth=<on|off> plans=<n>
// seconds=<wall per solve>" line per measurement.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "parallel/pool.hpp"
#include "propagation/rpo/planner/rpo_planner.hpp"

using namespace tarvelo;
using namespace tarvelo::propagation;

namespace {

constexpr double RADIUS = 6900.0;
// 2017-01-15 UTC: inside the fixture Earth-orientation tables the propagator reads.
const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);

// On a circular orbit inclined 0.9 rad, displaced by (radial, in-track) km at rest in the RIC axes.
elements::CartesianState orbit_state(double radial, double in_track) {
    const double speed = std::sqrt(PLANNER_MU / RADIUS);
    const double n = speed / RADIUS;
    const double ci = std::cos(0.9), si = std::sin(0.9);
    const double x = RADIUS + radial;
    // r = (1, 0, 0), t = (0, ci, si), h = r x t = (0, -si, ci); velocity v t + n h x offset.
    return {T0,
            {x, in_track * ci, in_track * si},
            elements::CartesianVector{-n * in_track, (speed + n * radial) * ci, (speed + n * radial) * si},
            std::nullopt,
            frames::ReferenceFrame::TEME};
}

bodies::Satellite point_mass(const elements::CartesianState& state) {
    auto settings = IntegratorSettings::new_dp54(PerformancePriority::Speed);
    auto& f = settings.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    bodies::Satellite s;
    s.integrator = Integrator(settings);
    return std::move(s).with_cartesian_state(state);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s threads [repeats]\n", argv[0]);
        return 1;
    }
    if (const auto sized = parallel::set_thread_count(std::strtoull(argv[1], nullptr, 10)); !sized) {
        std::fprintf(stderr, "%s\n", sized.error().c_str());
        return 1;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    struct Case {
        const char* name;
        double radial, in_track, hours;
    };
    for (const Case& c : {Case{"near", 0.0, -3.0, 6.0}, Case{"far", 10.0, 0.0, 12.0}}) {
        for (const bool truth : {false, true}) {
            const auto profile = RPOProfile::create(5.0, add_seconds(T0, c.hours * 3600.0));
            RPOPlanner planner{point_mass(orbit_state(c.radial, c.in_track)), point_mass(orbit_state(0.0, 0.0)),
                               *profile, ManeuverObjective::MINIMUM_DELTA_V};
            planner.truth_verification = truth;
            std::size_t plans = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (int r = 0; r < repeats; ++r) {
                const auto set = planner.solve();
                if (!set) {
                    std::fprintf(stderr, "%s: %s\n", c.name, set.error().text().c_str());
                    return 1;
                }
                plans = set->alternatives.size() + 1;
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("case=%s truth=%s plans=%zu seconds=%.6f\n", c.name, truth ? "on" : "off", plans,
                        wall / repeats);
        }
    }
    return 0;
}
