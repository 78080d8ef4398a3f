// Times all-pairs close-approach screening of the near-Earth part of a three-line catalogue.
// Usage: constellation_screening_bench <catalogue> <threads (0: all)> <days> <threshold km> [max satellites (0:
// all)] [states file]
// The states file, when given, receives every member's cached TEME state at the window start,
// one "<key> x y z vx vy vz" line each (km, km/s), for peers that screen from states.
// Near-Earth: more than 11 revolutions a day. The window starts at 0h UTC of the day after the
// latest element-set epoch's day minus one. Caching (BatchSGP4 at 300 s, TEME) and screening
// are timed apart, in wall and process CPU seconds, with the peak resident memory after each;
// prints "threads=<n> satellites=<n> days=<d> cache_s=<s> cache_cpu_s=<s> cache_peak_mb=<n>
// screen_s=<s> screen_cpu_s=<s> screen_peak_mb=<n> approaches=<n>".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "bodies/constellation/constellation.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;

namespace {

// Peak resident memory of the process so far, in MB (0 where /proc is missing).
long peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return 0;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s catalogue threads days threshold_km [max_satellites] [states_file]\n", argv[0]);
        return 2;
    }
    if (!parallel::set_thread_count(std::strtoull(argv[2], nullptr, 10))) return 2;
    const double days = std::atof(argv[3]);
    const double threshold = std::atof(argv[4]);
    std::size_t cap = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
    if (cap == 0) cap = SIZE_MAX;

    auto catalogue = bench::load_near_earth(argv[1], cap);
    auto& constellation = catalogue.constellation;
    const auto start = catalogue.start;
    const auto end = start.add_span(time::TimeSpan::from_seconds(days * 86400.0));

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const double c0 = cpu_seconds();
    if (!constellation.ensure_ephemeris_cache(start, end, parallel::DevicePreference::CPU)) return 1;
    const auto t1 = Clock::now();
    const double c1 = cpu_seconds();
    const long cache_peak = peak_mb();
    const auto report = constellation.get_ca_report_vs_many(nullptr, start, end, threshold,
                                                            parallel::DevicePreference::CPU);
    const auto t2 = Clock::now();
    const double c2 = cpu_seconds();
    if (!report) return 1;
    if (argc > 6) {
        std::ofstream out(argv[6]);
        for (const auto& [key, member] : constellation.satellites) {
            if (!member.ephemeris || member.ephemeris->states.empty()) continue;
            const auto& s = member.ephemeris->states.front();
            if (!s.velocity) continue;
            out << fmt::format("{} {:.17g} {:.17g} {:.17g} {:.17g} {:.17g} {:.17g}\n", key, s.position.x, s.position.y,
                               s.position.z, s.velocity->x, s.velocity->y, s.velocity->z);
        }
    }
    std::printf("threads=%zu satellites=%zu days=%g cache_s=%.3f cache_cpu_s=%.1f cache_peak_mb=%ld screen_s=%.3f "
                "screen_cpu_s=%.1f screen_peak_mb=%ld approaches=%zu\n",
                parallel::get_thread_count(), constellation.satellites.size(), days,
                std::chrono::duration<double>(t1 - t0).count(), c1 - c0, cache_peak,
                std::chrono::duration<double>(t2 - t1).count(), c2 - c1, peak_mb(), report->close_approaches.size());
}
