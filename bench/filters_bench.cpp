// Times the sequential filters over a one-day LEO arc: time per observation.
// Usage: filters_bench <ekf|ukf|enkf|pf> <threads (0: all)> [members (EnKF 100, PF 1000)] [observations (1440)]
// The truth is a point-mass orbit (a = 6878 km, e = 0.001, i = 51.6 deg) flown by Dormand-Prince
// 5(4); one noiseless observation a minute (right ascension, declination, range, light time on)
// from an equatorial site turning with the Earth. The filters start 100 m and 10 cm/s off the
// truth under a 1 km / 1 m/s prior. Run once with 1 thread and once with all; parallel
// efficiency = rate(all) / (rate(1) x n). Prints "filter=<f> threads=<n> members=<n>
// observations=<n> seconds=<s> us_per_observation=<t> miss_km=<d>". The arc starts 2017-01-15
// 0h UTC, inside the fixture tables; the integrator reads the Earth-orientation tables:
//   TARVELO_DATA_DIR=<dir with tests/data/eop/* and tests/data/spaceweather/*> TARVELO_DATA_AUTO_UPDATE=0 \
//   build/bench/filters_bench ukf 1
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bodies/sensor/measurement_partials.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/filters/ensemble_kalman_filter.hpp"
#include "estimation/filters/extended_kalman_filter.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/particle_filter.hpp"
#include "estimation/filters/unscented_kalman_filter.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;
using Clock = std::chrono::steady_clock;

namespace {

const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);

bodies::Satellite point_mass_satellite(const elements::CartesianState& state) {
    auto settings = propagation::IntegratorSettings::preset(PerformancePriority::Balanced);
    settings.integrator_type = propagation::IntegratorType::DormandPrince54;
    auto& f = settings.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    bodies::Satellite s;
    s.id = "leo";
    s.integrator = propagation::Integrator(settings);
    return std::move(s).with_cartesian_state(state);
}

elements::CartesianState site(const time::ModifiedJulianDate& epoch) {
    constexpr double omega = 7.2921158553e-5, r = 6378.137;
    const double theta = omega * epoch.sub(T0)->in_seconds();
    return {epoch, {r * std::cos(theta), r * std::sin(theta), 0.0},
            elements::CartesianVector{-omega * r * std::sin(theta), omega * r * std::cos(theta), 0.0}, std::nullopt,
            frames::ReferenceFrame::TEME};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ekf|ukf|enkf|pf threads [members] [observations]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    if (!parallel::set_thread_count(std::strtoull(argv[2], nullptr, 10))) return 2;
    const std::uint64_t members = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : (kind == "pf" ? 1000 : 100);
    const int count = argc > 4 ? std::atoi(argv[4]) : 1440;

    const elements::KeplerianElements k{6878.0, 0.001, 0.9006, 0.7, 0.2, 0.17};
    const auto truth_state = *k.to_cartesian(T0, frames::ReferenceFrame::TEME, elements::EGM96_EARTH_MU);
    auto truth = point_mass_satellite(truth_state);
    bodies::Sensor sensor;
    sensor.id = "site";
    sensor.angular_noise = 1e-5;
    sensor.range_noise = 0.01;
    std::vector<bodies::Observation> observations;
    elements::CartesianState last_truth;
    for (int i = 1; i <= count; ++i) {
        const auto epoch = T0.add_span(time::TimeSpan::from_seconds(60.0 * i));
        last_truth = *truth.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        elements::TopocentricElements el;
        el.right_ascension = el.declination = el.range = 0.0;
        auto o = bodies::Observation::make(sensor, {epoch, el, frames::ReferenceFrame::TEME, site(epoch)});
        const auto h = *bodies::measurement_partials(o, last_truth, false);
        o.topocentric_state.elements.right_ascension = h.values[0];
        o.topocentric_state.elements.declination = h.values[1];
        o.topocentric_state.elements.range = h.values[2];
        observations.push_back(std::move(o));
    }
    auto start = truth_state;
    start.position.x += 0.1;
    start.velocity->y += 1e-4;
    auto prior = point_mass_satellite(start);
    Eigen::VectorXd v(6);
    v << 1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6;
    prior.covariance = elements::CovarianceMatrix{v.asDiagonal(), elements::CovarianceType::InertialTeme};

    const auto t0 = Clock::now();
    std::expected<bodies::Satellite, std::string> estimate;
    if (kind == "ekf") {
        auto f = *estimation::ExtendedKalmanFilter::create(observations, prior);
        if (auto r = f.solve()) estimate = f.current_estimate(r->final_state);
        else estimate = std::unexpected(r.error());
    } else if (kind == "ukf") {
        auto f = *estimation::UnscentedKalmanFilter::create(observations, prior);
        f.core.smoothing_lag = {};
        if (auto r = f.solve()) estimate = f.filtered_estimate(r->final_state);
        else estimate = std::unexpected(r.error());
    } else if (kind == "enkf") {
        auto f = *estimation::EnsembleKalmanFilter::create(observations, prior);
        if (!f.set_ensemble_size(members)) return 2;
        estimate = f.solve();
    } else {
        auto f = *estimation::ParticleFilter::create(observations, prior);
        if (!f.set_num_particles(members)) return 2;
        estimate = f.solve();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!estimate) {
        std::fprintf(stderr, "%s\n", estimate.error().c_str());
        return 1;
    }
    const double miss = (estimate->cartesian_state->position.to_eigen() - last_truth.position.to_eigen()).norm();
    std::printf("filter=%s threads=%zu members=%llu observations=%d seconds=%.3f us_per_observation=%.1f miss_km=%.3g\n",
                kind.c_str(), parallel::get_thread_count(), static_cast<unsigned long long>(members), count, seconds,
                1e6 * seconds / count, miss);
    return 0;
}
