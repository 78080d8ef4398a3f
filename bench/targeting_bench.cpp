// Times burn targeting: closed-form assembler solves (two and four burns), a burn-schedule search
// over counts 1-4 at minimum delta-v, and plan corrections against a two-body numerical chaser
// (impulsive, then finite on a thruster) with the truth propagations each one spent.
// Usage: targeting_bench <data directory holding the Earth-orientation tables of 2017> [solves]
// Prints one "case=<name> ... seconds=<wall>" line per measurement.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bodies/earth_model.hpp"
#include "frames/ric.hpp"
#include "propagation/targeting/burn_schedule_search.hpp"
#include "propagation/targeting/plan_corrector.hpp"

using namespace tarvelo;
using namespace tarvelo::propagation;

namespace {

// Returns the wall time elapsed since t0 on the steady clock, in fractional seconds; every timed
// case below uses it.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);

// Builds a satellite whose DP54 integrator keeps only the central gravity term: order 0, no tides,
// drag, radiation pressure, shadow or third bodies. Its state is set at T0 in TEME. EGM2008 is the
// same model whose mu main uses for the mean motion.
bodies::Satellite two_body_satellite(const Eigen::Vector3d& r, const Eigen::Vector3d& v) {
    auto settings = IntegratorSettings::new_dp54(PerformancePriority::Precision);
    auto& f = settings.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    f.gravity_model = bodies::EarthGravityModel::EGM2008;
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    bodies::Satellite s;
    s.integrator = Integrator(settings);
    return std::move(s).with_cartesian_state({T0, elements::CartesianVector::from_eigen(r),
                                              elements::CartesianVector::from_eigen(v), std::nullopt,
                                              frames::ReferenceFrame::TEME});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s data_directory [solves]\n", argv[0]);
        return 2;
    }
    ::setenv("TARVELO_DATA_DIR", argv[1], 1);
    ::setenv("TARVELO_DATA_AUTO_UPDATE", "0", 1);
    // The default is 200000 solves; the schedule search below runs a tenth of that.
    const long solves = argc > 2 ? std::atol(argv[2]) : 200000;

    // This is the mean motion of a circular orbit at radius 7000. With mu about 398600.44, n is
    // about 1.078e-3 rad/s, so the period is about 5829 s.
    const double mu = bodies::egm_2008().mu, radius = 7000.0, n = std::sqrt(mu / (radius * radius * radius));
    const double period = 2.0 * M_PI / n;
    // The chaser's starting position and velocity relative to the chief, in RIC at T0; every case
    // below starts from it.
    const elements::CartesianState relative{T0, {0.4, -2.0, 0.3}, elements::CartesianVector{1e-4, 2e-4, -1e-4},
                                            std::nullopt, frames::ReferenceFrame::RIC};
    // The target asks for zero relative velocity within 2e-6 per axis at position (0, -0.5, 0),
    // within 0.002 per axis.
    RelativeWaypointTarget target{RelativeVelocityConstraint{{0.0, 0.0, 0.0}, {2e-6, 2e-6, 2e-6}}, {0.0, -0.5, 0.0},
                                  {0.002, 0.002, 0.002}};
    // Arrival is 0.55 of a period after T0, about 3206 s.
    const auto arrival = add_seconds(T0, 0.55 * period);

    for (const std::uint64_t burns : {2u, 4u}) {
        const auto schedule = BurnSchedule::evenly_spaced(T0, arrival, burns);
        const ManeuverPlanAssembler assembler{{n}, relative, schedule->burn_epochs, target, arrival};
        double sink = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        // sink adds up the first burn's x component from each solve and is printed, so the result
        // of every solve is consumed.
        for (long i = 0; i < solves; ++i) sink += assembler.solve()->delta_vs[0].x;
        const double wall = seconds_since(t0);
        // per_second is solves divided by the wall time of the loop.
        std::printf("case=assembler_solve burns=%lu solves=%ld per_second=%.0f sink=%g seconds=%.3f\n",
                    static_cast<unsigned long>(burns), solves, static_cast<double>(solves) / wall, sink, wall);
    }

    const auto search = BurnScheduleSearch::create({n}, relative, target, ManeuverObjective::MINIMUM_DELTA_V, arrival);
    auto t0 = std::chrono::steady_clock::now();
    // With the default solves this gives 20000 searches.
    const long searches = solves / 10;
    std::uint64_t chosen = 0;
    // chosen keeps the burn count of the last search's plan, out of the candidate counts 1 to 4.
    for (long i = 0; i < searches; ++i) chosen = search.solve()->plan.burn_epochs.size();
    std::printf("case=search_minimum_delta_v counts=1-4 searches=%ld burn_count=%lu seconds=%.3f\n", searches,
                static_cast<unsigned long>(chosen), seconds_since(t0));

    // The chief is on a circular orbit starting on the x axis. Its velocity is tilted 0.5 rad out
    // of the x-y plane, so the orbit plane is inclined 0.5 rad.
    const Eigen::Vector3d r{radius, 0.0, 0.0}, v = std::sqrt(mu / radius) * Eigen::Vector3d(0.0, std::cos(0.5), std::sin(0.5));
    // This transpose inverts the RIC rotation at the chief's state. It maps the relative vectors
    // into the inertial frame, which places the chaser at chief plus offset.
    const Eigen::Matrix3d to_inertial = frames::ric_rotation(r, v)->transpose();
    auto chaser = two_body_satellite(r + to_inertial * relative.position.to_eigen(),
                                     v + to_inertial * relative.velocity->to_eigen());
    chaser.dry_mass = 400.0;
    chaser.tanks = {{"tank", 100.0}};
    chaser.thrusters = {{"main", {{"tank", 1.0}}, 20.0, 220.0}};
    // The total mass of 500 equals the dry mass of 400 plus the 100 held in the tank.
    chaser.mass = 500.0;
    const auto chief = two_body_satellite(r, v);
    // The corrected plan has two burns, at T0 and at 0.3 of a period (about 1749 s), and arrives
    // at the same epoch as above.
    const ManeuverPlanAssembler assembler{{n}, relative, {T0, add_seconds(T0, 0.3 * period)}, target, arrival};
    auto corrector = ManeuverPlanCorrector::create(assembler, chaser, chief);
    if (!corrector) {
        std::fprintf(stderr, "%s\n", corrector.error().message().c_str());
        return 1;
    }
    for (const bool finite : {false, true}) {
        // The finite stage copies the corrector with the "main" thruster attached. The impulsive
        // stage uses the corrector as it was built.
        const auto run = finite ? *corrector->with_thruster("main") : *corrector;
        t0 = std::chrono::steady_clock::now();
        const auto plan = run.correct();
        if (!plan) {
            std::fprintf(stderr, "%s\n", plan.error().message().c_str());
            return 1;
        }
        // truth_propagations counts the numerical propagations the correction spent, and the ratio
        // is its residual ratio.
        std::printf("case=correct stage=%s truth_propagations=%lu ratio=%.3g seconds=%.3f\n",
                    finite ? "finite" : "impulsive", static_cast<unsigned long>(plan->correction->truth_propagations),
                    plan->correction->residual_ratio, seconds_since(t0));
    }
    return 0;
}
