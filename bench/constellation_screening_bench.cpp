// Times all-pairs close-approach screening of the near-Earth part of a three-line catalogue.
// Usage: constellation_screening_bench <catalogue> <threads (0: all)> <days> <threshold km> [max satellites]
// Near-Earth: more than 11 revolutions a day. The window starts at 0h UTC of the day after the
// latest element-set epoch's day minus one. Caching (BatchSGP4 at 300 s, TEME) and screening
// are timed apart; prints "threads=<n> satellites=<n> days=<d> cache_s=<s> screen_s=<s>
// approaches=<n>".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bodies/constellation/constellation.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s catalogue threads days threshold_km [max_satellites]\n", argv[0]);
        return 2;
    }
    if (!parallel::set_thread_count(std::strtoull(argv[2], nullptr, 10))) return 2;
    const double days = std::atof(argv[3]);
    const double threshold = std::atof(argv[4]);
    const std::size_t cap = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : SIZE_MAX;

    bodies::Constellation constellation;
    std::ifstream in(argv[1]);
    std::string name, line1, line2;
    double latest = 0.0;
    while (constellation.satellites.size() < cap && std::getline(in, name) && std::getline(in, line1) &&
           std::getline(in, line2)) {
        auto tle = elements::TLE::parse(line1, line2);
        if (!tle || std::atof(line2.substr(52, 11).c_str()) <= 11.0) continue;
        auto satellite = bodies::Satellite::from_tle(*tle);
        if (!satellite.sgp4) continue;
        const std::string key = line1.substr(2, 5);
        satellite.id = key;
        latest = std::max(latest, std::atof(line1.substr(20, 12).c_str()));
        constellation.add_satellite(key, std::move(satellite));
    }
    // Element-set epochs are 2021 day-of-year; MJD of 2021-01-01 is 59215.
    const auto start = time::ModifiedJulianDate::from_parts(59215 + static_cast<std::int64_t>(std::floor(latest - 21000.0)) - 1,
                                                            0, time::TimeSystem::UTC);
    const auto end = start.add_span(time::TimeSpan::from_seconds(days * 86400.0));

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    if (!constellation.ensure_ephemeris_cache(start, end, parallel::DevicePreference::CPU)) return 1;
    const auto t1 = Clock::now();
    const auto report = constellation.get_ca_report_vs_many(nullptr, start, end, threshold,
                                                            parallel::DevicePreference::CPU);
    const auto t2 = Clock::now();
    if (!report) return 1;
    std::printf("threads=%zu satellites=%zu days=%g cache_s=%.3f screen_s=%.3f approaches=%zu\n",
                parallel::get_thread_count(), constellation.satellites.size(), days,
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                report->close_approaches.size());
}
