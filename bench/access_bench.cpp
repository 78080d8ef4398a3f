// Times one ground sensor's access windows to the near-Earth catalogue through the shared access
// context, and the horizon passes of a constellation over ground sites.
// Usage: access_bench <catalogue> <threads (0: all)> [horizon satellites (default 1000)] [sites (default 10)]
// Near-Earth members (more than 11 revolutions a day) are cached in TEME at 60 s over 24 hours
// from 0h UTC of the day after the latest element-set epoch's day minus one. The sensor sits at
// 40 N 105.3 W looking at the zenith with a 60 degree cone and a 10 degree elevation mask; the
// context samples every target once per minute and the per-target searches run on the pool.
// The horizon part takes the first members in identifier order over sites spread in latitude
// and longitude, 10 degree mask, no duration gate. Run once with 1 thread and once with all.
// Prints "threads=<n> targets=<n> cache_s=<s> context_s=<s> access_s=<s> windows=<n>
// horizon_satellites=<n> sites=<n> horizon_s=<s> passes=<n>".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "bodies/constellation/constellation_access.hpp"
#include "bodies/sensor/access_grid.hpp"
#include "bodies/sensor/observer_ephemeris.hpp"
#include "bodies/sensor/shared_access_context.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;
using Clock = std::chrono::steady_clock;
using bench::seconds_since;

namespace {

constexpr double DEG = 3.141592653589793 / 180.0;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s catalogue threads [horizon satellites] [sites]\n", argv[0]);
        return 2;
    }
    if (!parallel::set_thread_count(std::strtoull(argv[2], nullptr, 10))) return 2;
    const std::size_t horizon_count = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000;
    const std::size_t site_count = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 10;

    auto catalogue = bench::load_near_earth(argv[1], SIZE_MAX);
    auto& constellation = catalogue.constellation;
    const auto start = catalogue.start;
    const auto end = start.add_span(time::TimeSpan::from_seconds(86400.0));
    auto t0 = Clock::now();
    constellation.cache_ephemeris(start, end, time::TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME, true,
                                  parallel::DevicePreference::CPU);
    const double cache_s = seconds_since(t0);
    auto targets = bodies::collect_sorted_constellation_ephemerides(constellation);
    if (!targets) return 1;

    t0 = Clock::now();
    std::vector<const elements::Ephemeris*> target_refs;
    for (const auto& target : *targets) target_refs.push_back(&target);
    auto context = bodies::SharedAccessContext::build(target_refs, {}, start, end);
    const double context_s = seconds_since(t0);
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 1;
    }

    t0 = Clock::now();
    auto site = elements::GeodeticPosition::make(40.0 * DEG, -105.3 * DEG, 1.6);
    const auto x = site.to_earth_fixed();
    const elements::CartesianState fixed{start, {x[0], x[1], x[2]}, std::nullopt, std::nullopt,
                                         frames::ReferenceFrame::ITRF};
    const auto observer = bodies::earth_fixed_observer_ephemeris(fixed, start, end);
    if (!observer) return 1;
    const auto grid = bodies::SensorAccessGrid::build(*observer, *context, false, false);
    bodies::SensorConstraints constraints;
    constraints.maximum_target_angle = 60.0 * DEG;
    constraints.minimum_earth_angle = 90.0 * DEG + 10.0 * DEG;
    const bodies::BoresightSource bore = bodies::HorizonBoresight{Eigen::Vector3d(0.0, 0.0, 1.0)};
    std::vector<std::optional<Eigen::Vector3d>> track;
    for (std::size_t k = 0; k < grid.sample_count(); ++k)
        track.push_back(bodies::horizon_boresight(grid.observer_positions[k], Eigen::Vector3d(0.0, 0.0, 1.0)));
    const auto windows = parallel::parallel_map<std::size_t>(targets->size(), [&](std::size_t i) -> std::size_t {
        const bodies::EpochMargin margin{*observer, (*targets)[i], grid, bore, nullptr, constraints};
        const bodies::SampleMargin sample{grid, context->target_positions[i], (*targets)[i], track, nullptr,
                                          constraints};
        const auto report = bodies::evaluate_sensor_access_pair(margin, sample);
        return report ? report->accesses.size() : 0;
    });
    const double access_s = seconds_since(t0);
    std::size_t window_total = 0;
    for (const auto w : windows) window_total += w;

    bodies::Constellation subset;
    for (const auto& key : constellation.sorted_keys()) {
        if (subset.satellites.size() == horizon_count) break;
        bodies::Satellite member = constellation.satellites.at(key);
        member.ephemeris.reset();  // the element set alone, as a fresh constellation has it
        subset.add_satellite(key, std::move(member));
    }
    std::vector<elements::GeodeticPosition> sites;
    for (std::size_t i = 0; i < site_count; ++i)
        sites.push_back(elements::GeodeticPosition::make((-60.0 + 120.0 * i / std::max<std::size_t>(1, site_count - 1)) * DEG,
                                                         (-180.0 + 360.0 * i / site_count) * DEG, 0.0));
    t0 = Clock::now();
    const auto passes = bodies::constellation_horizon_access_report(subset, sites, start, end, 10.0 * DEG, {});
    const double horizon_s = seconds_since(t0);
    if (!passes) return 1;

    std::printf("threads=%zu targets=%zu cache_s=%.3f context_s=%.3f access_s=%.3f windows=%zu "
                "horizon_satellites=%zu sites=%zu horizon_s=%.3f passes=%zu\n",
                parallel::get_thread_count(), targets->size(), cache_s, context_s, access_s, window_total,
                subset.satellites.size(), sites.size(), horizon_s, passes->accesses.size());
    return 0;
}
