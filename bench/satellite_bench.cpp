// Times the satellite layer: the close approach of two LEO satellites over 7 days (propagated
// scan, and the knot path over one-minute caches), and the ephemeris cache of many satellites
// over a day through Satellite::cache_ephemeris, one thread and all workers.
// Usage: satellite_bench <two-satellite TLE file (name line, line 1, line 2 twice)> [satellites]
// Prints one "case=<name> ... seconds=<wall>" line per measurement.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bodies/satellite/close_approach.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s tle_file [satellites]\n", argv[0]);
        return 2;
    }
    const std::size_t count = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 10000;
    std::ifstream in(argv[1]);
    std::string n1, a1, a2, n2, b1, b2;
    std::getline(in, n1), std::getline(in, a1), std::getline(in, a2);
    std::getline(in, n2), std::getline(in, b1), std::getline(in, b2);
    const auto set_a = elements::TLE::parse(a1, a2), set_b = elements::TLE::parse(b1, b2);
    if (!set_a || !set_b) return 1;

    const auto a = bodies::Satellite::from_tle(*set_a), b = bodies::Satellite::from_tle(*set_b);
    const auto start = set_a->epoch, end = start.add_span({7, 0});
    auto t0 = std::chrono::steady_clock::now();
    const auto scanned = bodies::get_close_approach(a, b, start, end, 1e5);
    std::printf("case=close_approach_propagated days=7 distance=%.6f seconds=%.3f\n",
                scanned && *scanned ? (*scanned)->distance : -1.0, seconds_since(t0));

    auto ca = a.clone(), cb = b.clone();
    const time::TimeSpan minute{0, 60'000'000'000};
    t0 = std::chrono::steady_clock::now();
    (void)ca.cache_ephemeris(start, end, minute, frames::ReferenceFrame::TEME);
    (void)cb.cache_ephemeris(start, end, minute, frames::ReferenceFrame::TEME);
    const double caching = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    const auto knots = bodies::get_close_approach(ca, cb, start, end, 1e5);
    std::printf("case=close_approach_knots days=7 distance=%.6f cache_seconds=%.3f seconds=%.3f\n",
                knots && *knots ? (*knots)->distance : -1.0, caching, seconds_since(t0));

    // A population spread over planes and phases, cached over one day at one minute.
    std::vector<bodies::Satellite> population;
    population.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto set = *set_a;
        set.raan += 0.0006 * static_cast<double>(i);
        set.mean_anomaly += 0.37 * static_cast<double>(i);
        set.semi_major_axis += static_cast<double>(i % 400);
        population.push_back(bodies::Satellite::from_tle(set));
    }
    const auto day_end = start.add_span({1, 0});
    auto serial = population;
    t0 = std::chrono::steady_clock::now();
    std::size_t failed = 0;
    for (auto& s : serial) failed += !s.cache_ephemeris(start, day_end, minute, frames::ReferenceFrame::TEME);
    std::printf("case=cache_serial satellites=%zu epochs=1441 failed=%zu seconds=%.3f\n", count, failed,
                seconds_since(t0));

    auto pooled = population;
    t0 = std::chrono::steady_clock::now();
    parallel::parallel_for(pooled.size(), [&](std::size_t i) {
        (void)pooled[i].cache_ephemeris(start, day_end, minute, frames::ReferenceFrame::TEME);
    });
    std::printf("case=cache_pool threads=%zu satellites=%zu epochs=1441 seconds=%.3f\n", parallel::get_thread_count(),
                count, seconds_since(t0));
    return 0;
}
