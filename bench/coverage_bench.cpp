// Times a coverage grid: one steerable ground sensor (10 degree elevation mask) at every site of
// a 1 degree global grid against LEO members of the catalogue over one day, with the shared
// access context (the Earth rotation, Sun, Moon and target positions once per minute for the
// whole run) and without it (every site sampling its own grid and interpolating every target at
// every sample).
// Usage: coverage_bench <catalogue> <threads (0: all)> [satellites (100)] [keep every n-th site (3)]
//        [sites timed without the context (all)]
// Members are the first near-Earth element sets of the catalogue, cached in TEME at 60 s from 0h
// UTC of the day after the latest element-set epoch's day minus one. Keeping every third site of
// the 65,160-site grid gives 21,720 sites, the size of the 1 degree land grid. The run without
// the context may time a leading subset of the sites; its per-site time is printed beside the
// context's. Needs TARVELO_DATA_DIR holding finals.1980, finals.2000 and tai-utc.dat covering 2021.
// Prints "threads=<n> targets=<n> sites=<n> context_s=<s> per_site_us=<us> passes=<n>
// sites_without=<n> without_s=<s> per_site_without_us=<us> same_scores=<0|1>".
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_support.hpp"
#include "elements/geodetic_grid.hpp"
#include "events/coverage_grid/coverage_loops.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;
using Clock = std::chrono::steady_clock;
using bench::seconds_since;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s catalogue threads [satellites] [keep every n-th site] [sites without]\n",
                     argv[0]);
        return 2;
    }
    if (!parallel::set_thread_count(std::strtoull(argv[2], nullptr, 10))) return 2;
    const std::size_t satellites = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100;
    const std::size_t thinning = argc > 4 ? std::max<std::size_t>(1, std::strtoull(argv[4], nullptr, 10)) : 3;

    auto catalogue = bench::load_near_earth(argv[1], satellites);
    const auto start = catalogue.start;
    const auto end = start.add_span(time::TimeSpan::from_seconds(86400.0));
    const auto step = time::TimeSpan::from_seconds(60.0);
    const auto arcs = catalogue.constellation.collect_ephemerides(start, end, step);
    std::vector<const elements::Ephemeris*> targets;
    for (const auto& arc : arcs) targets.push_back(arc.get());

    const auto globe = elements::GeodeticGrid::global_grid(1.0);
    if (!globe) return 1;
    std::vector<elements::GeodeticPosition> sites;
    for (std::size_t i = 0; i < globe->size(); i += thinning) sites.push_back((*globe)[i]);
    const std::size_t without_count = argc > 5 ? std::min<std::size_t>(sites.size(), std::strtoull(argv[5], nullptr, 10))
                                               : sites.size();

    bodies::Sensor sensor = bodies::Sensor::make();
    sensor.constraints.minimum_earth_angle = 3.141592653589793 * (0.5 + 10.0 / 180.0);
    const auto constraints = events::coverage_constraints(std::span(&sensor, 1));

    auto t0 = Clock::now();
    const auto context = bodies::SharedAccessContext::build(targets, {}, start, end);
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 1;
    }
    const events::CoverageInputs shared{targets, start, end, 1, &*context, {}, nullptr};
    const auto with = events::score_site_pairs(sites, constraints, shared, "bench");
    const double context_s = seconds_since(t0);

    const std::span<const elements::GeodeticPosition> subset(sites.data(), without_count);
    t0 = Clock::now();
    const events::CoverageInputs own{targets, start, end, 1, nullptr, {}, nullptr};
    const auto without = events::score_site_pairs(subset, constraints, own, "bench");
    const double without_s = seconds_since(t0);

    std::size_t passes = 0;
    for (const auto& r : with) passes += r.pass_count;
    bool same = true;
    for (std::size_t j = 0; j < without_count; ++j) same = same && without[j].pass_count == with[j].pass_count;
    std::printf("threads=%zu targets=%zu sites=%zu context_s=%.3f per_site_us=%.1f passes=%zu sites_without=%zu "
                "without_s=%.3f per_site_without_us=%.1f same_scores=%d\n",
                parallel::get_thread_count(), targets.size(), sites.size(), context_s, 1e6 * context_s / sites.size(),
                passes, without_count, without_s, 1e6 * without_s / std::max<std::size_t>(1, without_count),
                same ? 1 : 0);
    return 0;
}
