// Times the catalogue correlation of a batch of tracklets against cached ephemerides.
// Usage: tracklet_correlation_bench <catalogue> <threads (0: all)> [satellites (default 5000)]
//        [tracklets (default 1000)]
// The first near-Earth members of the catalogue are cached in TEME at 60 s over one hour from 0h
// UTC of the day before the latest element-set epoch's day. Each tracklet is eight noiseless
// optical sightings 10 s apart, from the geocentre, of a member picked by a fixed generator
// (every tenth is turned 0.1 rad off its member, so that some arcs stay uncorrelated), by one of
// eight sensors. Run once with 1 thread and once with all.
// Prints "threads=<n> satellites=<n> tracklets=<n> cache_s=<s> correlate_s=<s> arcs_per_s=<r>
// correlated=<n> uncorrelated=<n> unique=<n>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.hpp"
#include "estimation/tracklets/tracklet_correlation.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;
using Clock = std::chrono::steady_clock;
using bench::seconds_since;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s catalogue threads [satellites] [tracklets]\n", argv[0]);
        return 2;
    }
    if (!parallel::set_thread_count(std::strtoull(argv[2], nullptr, 10))) return 2;
    const std::size_t satellites = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 5000;
    const std::size_t wanted = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1000;

    auto catalogue = bench::load_near_earth(argv[1], satellites);
    auto& constellation = catalogue.constellation;
    const auto start = catalogue.start;
    const auto end = start.add_span(time::TimeSpan::from_seconds(3600.0));
    const auto t0 = Clock::now();
    if (!constellation.cache_ephemeris(start, end, time::TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME,
                                       true, parallel::DevicePreference::CPU)) {
        return 1;
    }
    const double cache_s = seconds_since(t0);
    const std::vector<std::string> keys = constellation.sorted_keys();
    if (keys.empty()) return 1;

    std::vector<estimation::Tracklet> tracklets;
    std::uint64_t lcg = 88172645463325252ULL;
    while (tracklets.size() < wanted) {
        lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto& member = constellation.satellites.at(keys[(lcg >> 33) % keys.size()]);
        const double first = 10.0 * static_cast<double>((lcg >> 17) % 350);
        bodies::Sensor sensor = bodies::Sensor::make(1e-5);
        sensor.id = "sensor-" + std::to_string((lcg >> 9) % 8);
        const double turn = tracklets.size() % 10 == 9 ? 0.1 : 0.0;
        std::vector<bodies::Observation> observations;
        for (int i = 0; i < 8; ++i) {
            const auto state = member.ephemeris->get_state_at_epoch(start.add_span(time::TimeSpan::from_seconds(first + 10.0 * i)));
            if (!state) break;
            auto o = bodies::Observation::synthetic_from_relative_state(sensor, *state);
            if (!o) break;
            o->topocentric_state.elements.range.reset();
            o->topocentric_state.elements.range_rate.reset();
            *o->topocentric_state.elements.declination += turn;
            o->light_time_correction = false;
            observations.push_back(std::move(*o));
        }
        if (observations.size() < 8) continue;
        tracklets.push_back(estimation::Tracklet::make(sensor.id, std::move(observations),
                                                       estimation::TrackletModality::OpticalAngles));
    }

    const auto t1 = Clock::now();
    const auto report = estimation::get_tracklet_correlation_report(constellation, tracklets);
    const double correlate_s = seconds_since(t1);
    if (!report) {
        std::fprintf(stderr, "%s\n", report.error().c_str());
        return 1;
    }
    std::printf("threads=%zu satellites=%zu tracklets=%zu cache_s=%.3f correlate_s=%.3f arcs_per_s=%.1f "
                "correlated=%zu uncorrelated=%zu unique=%zu\n",
                parallel::get_thread_count(), constellation.satellites.size(), tracklets.size(), cache_s, correlate_s,
                static_cast<double>(tracklets.size()) / correlate_s,
                tracklets.size() - report->uncorrelated_tracklet_ids.size(), report->uncorrelated_tracklet_ids.size(),
                report->unique_satellite_ids.size());
}
