// Times the CPU association of observation collections with a catalogue's cached states, and
// the cost of one residual and of one full partials row.
// Usage: association_bench <catalogue> <threads (0: all)> [observations (default 10000)]
// Near-Earth members (more than 11 revolutions a day) are cached in TEME at 60 s over one hour
// from 0h UTC of the day after the latest element-set epoch's day minus one. The observations
// are optical (angles only, light time on), noiseless, from the geocentre, of members picked
// by a fixed generator at 60 cache epochs, one collection each. Run once with 1 thread and
// once with all: observations per second, and parallel efficiency = rate(all) / (rate(1) x n).
// Prints "threads=<n> satellites=<n> observations=<n> cache_s=<s> associate_s=<s>
// observations_per_s=<r> associated=<n> residual_ns=<t> partials_row_ns=<t>".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/measurement_partials.hpp"
#include "bodies/sensor/observation_collection.hpp"
#include "estimation/collection_association.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;
using Clock = std::chrono::steady_clock;
using bench::seconds_since;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s catalogue threads [observations]\n", argv[0]);
        return 2;
    }
    if (!parallel::set_thread_count(std::strtoull(argv[2], nullptr, 10))) return 2;
    const std::size_t wanted = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10000;

    auto catalogue = bench::load_near_earth(argv[1], SIZE_MAX);
    auto& constellation = catalogue.constellation;
    const auto start = catalogue.start;
    const auto end = start.add_span(time::TimeSpan::from_seconds(3600.0));
    const auto t0 = Clock::now();
    constellation.cache_ephemeris(start, end, time::TimeSpan::from_seconds(60.0), frames::ReferenceFrame::TEME,
                                  true, parallel::DevicePreference::CPU);
    const double cache_s = seconds_since(t0);

    const std::vector<std::string> keys = constellation.sorted_keys();
    std::vector<std::string> usable;
    for (const auto& key : keys)
        if (constellation.satellites.at(key).ephemeris) usable.push_back(key);
    if (usable.empty()) return 1;
    bodies::Sensor sensor = bodies::Sensor::make(1e-5);
    sensor.id = "bench";
    std::vector<bodies::ObservationCollection> collections;
    std::uint64_t lcg = 88172645463325252ULL;
    while (collections.size() < wanted) {
        lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto& key = usable[(lcg >> 33) % usable.size()];
        const auto epoch = start.add_span(time::TimeSpan::from_seconds(60.0 * static_cast<double>((lcg >> 20) % 60)));
        const auto state = constellation.satellites.at(key).ephemeris->get_state_at_epoch(epoch);
        if (!state) continue;
        auto observation = bodies::Observation::synthetic_from_relative_state(sensor, *state);
        if (!observation) continue;
        observation->topocentric_state.elements.range.reset();
        observation->topocentric_state.elements.range_rate.reset();
        auto collection = bodies::ObservationCollection::make({std::move(*observation)});
        if (collection) collections.push_back(std::move(*collection));
    }
    // Members whose cache could not be built would fail every epoch: keep those with a cache.
    for (const auto& key : keys)
        if (!constellation.satellites.at(key).ephemeris) (void)constellation.remove_satellite(key);

    const auto t1 = Clock::now();
    const auto reports = estimation::cached_association_reports(constellation, collections);
    const double associate_s = seconds_since(t1);
    if (!reports) {
        std::fprintf(stderr, "%s\n", reports.error().c_str());
        return 1;
    }
    std::size_t associated = 0;
    for (const auto& r : *reports) associated += r.associations.size();

    // One residual and one full partials row (angles, range, range rate, angle rates).
    const auto& member = constellation.satellites.at(usable.front());
    const auto truth = *member.ephemeris->get_state_at_epoch(start);
    auto probe = *bodies::Observation::synthetic_from_relative_state(sensor, truth);
    probe.topocentric_state.elements.right_ascension_rate = 1e-3;
    probe.topocentric_state.elements.declination_rate = 1e-3;
    constexpr int reps = 200000;
    double sink = 0.0;
    auto t2 = Clock::now();
    for (int i = 0; i < reps; ++i) sink += bodies::ObservationResidual::from_expected_state(probe, truth)->radial;
    const double residual_ns = seconds_since(t2) / reps * 1e9;
    t2 = Clock::now();
    for (int i = 0; i < reps; ++i) sink += (*bodies::measurement_partials(probe, truth, true)->jacobian)(0, 0);
    const double partials_ns = seconds_since(t2) / reps * 1e9;

    std::printf("threads=%zu satellites=%zu observations=%zu cache_s=%.3f associate_s=%.3f observations_per_s=%.0f "
                "associated=%zu residual_ns=%.0f partials_row_ns=%.0f%s\n",
                parallel::get_thread_count(), constellation.satellites.size(), collections.size(), cache_s,
                associate_s, static_cast<double>(collections.size()) / associate_s, associated, residual_ns,
                partials_ns, sink == 0.12345 ? " " : "");
}
