// Times the numerical integrator. Needs TARVELO_DATA_DIR with the Earth-orientation and
// space-weather tables (integrator_bench.py prepares it from tests/data). Sun and Moon are analytic.
//
//   integrator_bench single [reference-file degree]
//       One GJ8 day of a 500 km LEO satellite under the full Precision force model: wall time,
//       force evaluations and heap allocations of a second, warm call. With a reference file
//       (make_heyoka_reference.py output) each orbit is also run under EGM2008 to `degree`
//       with Sun and Moon by GJ8 and DP5(4), printing time and miss.
//   integrator_bench batch <threads (0: all)> <satellites>
//       BatchIntegrator over one day, 10-minute output, Precision force model.
//
// The heyoka side: PYTHONPATH=build/dev/python python3 tests/data/integrator/make_heyoka_reference.py
// --days 7 --degree 36 --out /tmp/ref.txt prints heyoka's time per orbit; then
// integrator_bench single /tmp/ref.txt 36.
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "parallel/pool.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"
#include "propagation/integrator/integrator.hpp"

using namespace tarvelo;
using propagation::IntegratorSettings;
using propagation::IntegratorType;

namespace {

std::atomic<long> allocations{0};

// The reference states start here; the full-model runs start at T_FULL, where the fixture
// space-weather tables (which end on 2017-01-10) serve every day the drag models look up.
const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);
const time::ModifiedJulianDate T_FULL = time::ModifiedJulianDate::from_parts(57755, 0, time::TimeSystem::UTC);

elements::CartesianState teme(const Eigen::Vector3d& r, const Eigen::Vector3d& v,
                              const time::ModifiedJulianDate& epoch = T0) {
    return {epoch, elements::CartesianVector::from_eigen(r), elements::CartesianVector::from_eigen(v), std::nullopt,
            frames::ReferenceFrame::TEME};
}

elements::CartesianState leo(double phase) {
    const double a = 6878.137, mu = 398600.4415, i = 0.9;
    const double v = std::sqrt(mu / a);
    return teme({a * std::cos(phase), a * std::sin(phase), 0.0},
                {-v * std::sin(phase) * std::cos(i), v * std::cos(phase) * std::cos(i), v * std::sin(i)}, T_FULL);
}

IntegratorSettings precision() {
    auto s = IntegratorSettings::preset(PerformancePriority::Precision);
    s.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int single(int argc, char** argv) {
    const propagation::SatelliteProperties props{4.0, 2.2, 4.0, 1.3, 500.0};
    const auto day = T_FULL.add_span({1, 0});
    propagation::Integrator integrator(precision());
    auto start = std::chrono::steady_clock::now();
    auto end = integrator.get_state_at_epoch(day, leo(0.0), props);
    const double cold = seconds_since(start);
    if (!end) {
        std::printf("failed: %s\n", end.error().message().c_str());
        return 1;
    }
    integrator.invalidate_gj8_cache();
    const long before = allocations.load();
    start = std::chrono::steady_clock::now();
    end = integrator.get_state_at_epoch(day, leo(0.0), props);
    const double warm = seconds_since(start);
    std::printf("GJ8 LEO day, Precision model: first call %.3f s, warm call %.3f s, heap allocations in the warm call %ld\n",
                cold, warm, allocations.load() - before);

    if (argc < 4) return 0;
    std::ifstream in(argv[2]);
    const unsigned degree = static_cast<unsigned>(std::atoi(argv[3]));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string orbit, forces;
        double days, y[12];
        f >> orbit >> forces >> days;
        for (double& x : y) f >> x;
        for (const auto type : {IntegratorType::GaussJackson8, IntegratorType::DormandPrince54}) {
            auto s = IntegratorSettings::preset(PerformancePriority::Precision);
            s.integrator_type = type;
            auto& m = s.force_model;
            m.gravity_order = degree;
            m.use_adaptive_gravity = m.include_tides = m.include_drag = m.use_srp = m.use_shadow = false;
            m.gravity_model = bodies::EarthGravityModel::EGM2008;
            m.ephemeris_source = bodies::EphemerisSource::Analytical;
            if (forces != "sun_moon") m.third_bodies.clear();
            propagation::Integrator run(s);
            start = std::chrono::steady_clock::now();
            const auto out = run.get_state_at_epoch(T0.add_span(time::TimeSpan::from_seconds(days * 86400.0)),
                                                    teme({y[0], y[1], y[2]}, {y[3], y[4], y[5]}), {});
            const double t = seconds_since(start);
            const double miss = out ? (out->position.to_eigen() - Eigen::Vector3d(y[6], y[7], y[8])).norm() : NAN;
            std::printf("%-8s %-9s %4.1f d  %-16s %8.3f s  miss %.3e km\n", orbit.c_str(), forces.c_str(), days,
                        std::string(to_string(type)).c_str(), t, miss);
        }
    }
    return 0;
}

int batch(int argc, char** argv) {
    if (argc < 4) return 2;
    if (!parallel::set_thread_count(static_cast<std::uint64_t>(std::atoll(argv[2])))) return 2;
    const int n = std::atoi(argv[3]);
    propagation::BatchIntegrator b(precision());
    for (int i = 0; i < n; ++i) b.add_satellite({leo(0.0063 * i), std::to_string(i), {4.0, 2.2, 4.0, 1.3, 500.0}});
    const auto start = std::chrono::steady_clock::now();
    const auto out = b.propagate_ephemeris(T_FULL, T_FULL.add_span({1, 0}), {0, 600'000'000'000}, frames::ReferenceFrame::TEME,
                                           parallel::DevicePreference::CPU);
    const double t = seconds_since(start);
    // A checksum of every output bit: equal on any thread count.
    int failed = 0;
    std::uint64_t checksum = 0;
    for (const auto& o : out) {
        if (!o.outcome) {
            ++failed;
            continue;
        }
        for (const auto& state : o.outcome->states)
            for (const double x : {state.position.x, state.position.y, state.position.z, state.velocity->x})
                checksum = checksum * 1099511628211ULL ^ std::bit_cast<std::uint64_t>(x);
    }
    std::printf("batch threads=%zu satellites=%d seconds=%.3f failed=%d checksum=%016llx\n",
                parallel::get_thread_count(), n, t, failed, static_cast<unsigned long long>(checksum));
    return 0;
}

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "single") return single(argc, argv);
    if (mode == "batch") return batch(argc, argv);
    std::fprintf(stderr, "usage: %s single [reference degree] | batch <threads> <satellites>\n", argv[0]);
    return 2;
}
