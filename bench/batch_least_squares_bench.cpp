// Times one batch least-squares fit of a 3-day LEO arc of 600 range and angle observations.
// Usage: batch_least_squares_bench <sgp4|numerical> <analytic|fd> <threads (0: all)>
// sgp4: the truth is the ISS element set of the satellite tests with its epoch at the end of the
// arc, fitted in MeanKozaiGP from a set 2 km and 2 mrad off. numerical: the truth is a Cartesian
// state (a = 6878 km, e = 0.001, i = 51.6 deg) flown with the Balanced integrator over a 20x20
// gravity field (no drag, third bodies or SRP), fitted in Osculating elements from 100 m and
// 10 cm/s off. One observation every 432 s (right ascension, declination, range, light time on,
// seeded Gaussian noise of 10 µrad and 10 m) from two equatorial sites turning with the Earth. Prints "theory=<t>
// jacobian=<j> threads=<n> observations=600 seconds=<s> iterations=<k> wrms=<w> miss_km=<d>"
// (the solve-epoch position against the truth). The arc starts 2017-01-15 0h UTC, inside the
// fixture tables; the numerical fit precomputes Sun and Moon positions for its force table, so
// the directory also needs the Horizons fixture files (without them a run may stall on the
// missing files):
//   TARVELO_DATA_DIR=<dir with tests/data/eop/* and tests/data/elements/horizons/*.441> \
//   TARVELO_DATA_AUTO_UPDATE=0 \
//   build/bench/batch_least_squares_bench sgp4 analytic 1
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bodies/sensor/measurement_partials.hpp"
#include "elements/keplerian_elements.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;
using Clock = std::chrono::steady_clock;

namespace {

const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);
constexpr int COUNT = 600;
constexpr double SPACING = 3.0 * 86400.0 / COUNT;

elements::CartesianState site(double longitude, const time::ModifiedJulianDate& epoch) {
    constexpr double omega = 7.2921158553e-5, r = 6378.137;
    const double theta = longitude + omega * epoch.sub(T0)->in_seconds();
    return {epoch, {r * std::cos(theta), r * std::sin(theta), 0.0},
            elements::CartesianVector{-omega * r * std::sin(theta), omega * r * std::cos(theta), 0.0}, std::nullopt,
            frames::ReferenceFrame::TEME};
}

bodies::Satellite gravity_field_satellite(const elements::CartesianState& state) {
    auto settings = propagation::IntegratorSettings::preset(PerformancePriority::Balanced);
    auto& f = settings.force_model;
    f.gravity_order = 20;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    bodies::Satellite s;
    s.id = "leo";
    s.integrator = propagation::Integrator(settings);
    return std::move(s).with_cartesian_state(state);
}

elements::TLE iss_at(const time::ModifiedJulianDate& epoch) {
    auto tle = *elements::TLE::parse("1 25544U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991",
                                     "2 25544  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052");
    tle.epoch = epoch;
    return tle;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s sgp4|numerical analytic|fd threads\n", argv[0]);
        return 2;
    }
    const std::string theory = argv[1];
    const bool analytic = std::string(argv[2]) == "analytic";
    if (!parallel::set_thread_count(std::strtoull(argv[3], nullptr, 10))) return 2;
    const auto end = T0.add_span(time::TimeSpan::from_seconds(SPACING * COUNT));

    bodies::Satellite truth;
    bodies::Satellite prior;
    if (theory == "sgp4") {
        truth = bodies::Satellite::from_tle(iss_at(end));
        auto off = iss_at(end);
        off.semi_major_axis += 2.0;
        off.mean_anomaly += 2e-3;
        prior = bodies::Satellite::from_tle(off);
    } else {
        const elements::KeplerianElements k{6878.0, 0.001, 0.9006, 0.7, 0.2, 0.17};
        const auto state = *k.to_cartesian(T0, frames::ReferenceFrame::TEME, elements::EGM96_EARTH_MU);
        truth = gravity_field_satellite(state);
        auto start = state;
        start.position.x += 0.1;
        start.velocity->y += 1e-4;
        prior = gravity_field_satellite(start);
    }
    bodies::Sensor sensor;
    sensor.id = "site";
    sensor.angular_noise = 1e-5;
    sensor.range_noise = 0.01;
    std::vector<bodies::Observation> observations;
    auto flying = truth;
    std::mt19937_64 rng(42);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int i = 1; i <= COUNT; ++i) {
        const auto epoch = T0.add_span(time::TimeSpan::from_seconds(SPACING * i));
        const auto state = *flying.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        elements::TopocentricElements el;
        el.right_ascension = el.declination = el.range = 0.0;
        auto o = bodies::Observation::make(sensor, {epoch, el, frames::ReferenceFrame::TEME, site(i % 2 ? 0.4 : 1.2, epoch)});
        const auto h = *bodies::measurement_partials(o, state, false);
        o.topocentric_state.elements.right_ascension = h.values[0] + 1e-5 / std::cos(h.values[1]) * noise(rng);
        o.topocentric_state.elements.declination = h.values[1] + 1e-5 * noise(rng);
        o.topocentric_state.elements.range = h.values[2] + 0.01 * noise(rng);
        observations.push_back(std::move(o));
    }

    auto bls = estimation::BatchLeastSquares::create(observations, prior);
    bls.set_output_type(theory == "sgp4" ? elements::KeplerianType::MeanKozaiGP : elements::KeplerianType::Osculating);
    bls.analytic_jacobian = analytic;
    const auto t0 = Clock::now();
    const auto solved = bls.solve();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!solved) {
        std::fprintf(stderr, "%s\n", solved.error().c_str());
        return 1;
    }
    auto estimate = bls.current_estimate;
    const auto a = *estimate.get_state_at_epoch(end, frames::ReferenceFrame::TEME);
    const auto b = *flying.get_state_at_epoch(end, frames::ReferenceFrame::TEME);
    std::printf("theory=%s jacobian=%s threads=%zu observations=%d seconds=%.3f iterations=%llu wrms=%.3g miss_km=%.3g\n",
                theory.c_str(), analytic ? "analytic" : "fd", parallel::get_thread_count(), COUNT, seconds,
                static_cast<unsigned long long>(bls.iteration_count), bls.weighted_rms.value_or(NAN),
                (a.position.to_eigen() - b.position.to_eigen()).norm());
    return 0;
}
