// The injection envelope sweep at Precision (7 x 7 x 7 = 343 gravity-turn ascents at the 0.02 s
// step) on the worker pool. The pool is sized once per process, so the thread count is an
// argument: run with 1 and with 0 (one per logical CPU) and compare.
// Usage: injection_envelope_bench <threads>; prints the median wall time of three sweeps.
// The liftoff state is the pad's Earth-fixed position with the Earth-rotation velocity taken as
// TEME, so no Earth-orientation table is needed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "bench_support.hpp"
#include "events/launch/injection_envelope/injection_envelope.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s threads\n", argv[0]);
        return 2;
    }
    if (!parallel::set_thread_count(std::strtoull(argv[1], nullptr, 10))) return 1;
    const auto stage = [](double dry, double propellant, double isp, double thrust) {
        return *events::LaunchStage::make(dry, {bodies::Tank{"propellant", propellant}},
                                          bodies::Thruster{"engine", {}, thrust, isp});
    };
    const auto vehicle = *events::LaunchVehicle::make(
        {stage(20000.0, 250000.0, 290.0, 5.0e6), stage(3000.0, 17000.0, 340.0, 1.5e5)}, 2000.0);
    elements::GeodeticPosition pad;
    pad.latitude = 28.5 * std::numbers::pi / 180.0;
    pad.longitude = -80.6 * std::numbers::pi / 180.0;
    const auto site = *bodies::LaunchSite::make(pad, 0.5, 2.0);
    const auto r = pad.to_earth_fixed();
    const double omega = 7.2921158553e-5;
    const time::ModifiedJulianDate epoch{57750, 0, time::TimeSystem::UTC};
    const elements::CartesianState liftoff{epoch, {r[0], r[1], r[2]},
                                           elements::CartesianVector{-omega * r[1], omega * r[0], 0.0}, std::nullopt,
                                           frames::ReferenceFrame::TEME};
    events::InjectionEnvelopeConfig config;
    config.priority = PerformancePriority::Precision;
    std::size_t samples = 0;
    const double seconds = bench::median_of_three([&] {
        const auto envelope = events::InjectionEnvelope::sweep(vehicle, site, epoch, config, liftoff);
        samples = envelope ? envelope->samples.size() : 0;
    });
    std::printf("threads=%zu grid=343 admissible=%zu seconds=%.4f\n", parallel::get_thread_count(), samples, seconds);
    return 0;
}
