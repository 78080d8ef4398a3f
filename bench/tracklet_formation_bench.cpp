// Times tracklet formation of a synthetic corpus of about 10^5 observations under each strategy.
// Usage: tracklet_formation_bench <threads (0: all)> [LEO objects (200)] [MEO (60)] [GEO (60)]
// The corpus: the objects over six stations of two sensors each (1e-4 rad), one epoch every
// 30 s for two hours from 2017-01-15 0h UTC, unlabelled. The corpus integrates its objects with
// the Sun and Moon of the fixture tables:
//   TARVELO_DATA_DIR=<dir with tests/data/eop/*, tests/data/spaceweather/* and tests/data/sun_moon/*> \
//   TARVELO_DATA_AUTO_UPDATE=0 build/bench/tracklet_formation_bench 1
// Run once with 1 thread and once with all; parallel efficiency = rate(all) / (rate(1) x n).
// Prints per strategy "strategy=<s> threads=<n> observations=<n> seconds=<s> observations_per_s=<r>
// tracklets=<n> orphans=<n>" (the median of three runs).
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "bench_support.hpp"
#include "bodies/sensor_network/synthetic_corpus.hpp"
#include "estimation/tracklets/tracklet_formation.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;

namespace {

bodies::GroundStation station(const char* id, double lat_deg, double lon_deg) {
    const double rad = std::numbers::pi / 180.0;
    bodies::GroundStation s(elements::GeodeticPosition{id, std::nullopt, lat_deg * rad, lon_deg * rad, 0.1});
    for (const char* suffix : {"-a", "-b"}) {
        bodies::Sensor sensor = bodies::Sensor::make(1e-4);
        sensor.id = std::string(id) + suffix;
        s.sensors.push_back(sensor);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s threads [leo] [meo] [geo]\n", argv[0]);
        return 2;
    }
    if (!parallel::set_thread_count(std::strtoull(argv[1], nullptr, 10))) return 2;
    auto count = [&](int i, std::uint64_t fallback) { return argc > i ? std::strtoull(argv[i], nullptr, 10) : fallback; };
    const std::vector<bodies::RegimePopulation> population = {{count(2, 200), elements::OrbitRegime::LEO},
                                                              {count(3, 60), elements::OrbitRegime::MEO},
                                                              {count(4, 60), elements::OrbitRegime::GEO}};
    const auto config = bodies::SyntheticCorpusConfig::make(
        population, time::ModifiedJulianDate{57768, 0, time::TimeSystem::UTC}, time::TimeSpan::from_seconds(7200),
        time::TimeSpan::from_seconds(30), 5);
    // Each sensor's stream is segmented on its own, so the stations set the parallel width.
    const std::vector<bodies::GroundStation> stations = {
        station("socorro", 33.8, -106.7), station("maui", 20.7, -156.3),  station("diego", -7.3, 72.4),
        station("ascension", -7.9, -14.4), station("canberra", -35.4, 149.0), station("madrid", 40.4, -4.2)};
    auto corpus = bodies::SyntheticCorpus::generate(config, stations);
    if (!corpus) {
        std::fprintf(stderr, "corpus: %s\n", corpus.error().c_str());
        return 1;
    }
    const auto& observations = corpus->observations;
    const estimation::TrackletFormation strategies[] = {
        {estimation::FormAdaptiveMotionContinuity{}},
        {estimation::FormFixedThresholds{time::TimeSpan::from_seconds(300), 0.1}},
        {estimation::FormTwoPass{time::TimeSpan::from_seconds(300), 3.0}},
        {estimation::FormRegimeCascade{}},
    };
    for (const auto& strategy : strategies) {
        const auto formation = estimation::TrackletFormationConfig::make(strategy, 3, time::TimeSpan::from_seconds(600));
        estimation::TrackletFormationReport report;
        const double seconds =
            bench::median_of_three([&] { report = estimation::get_formation_report(observations, {}, *formation); });
        std::printf("strategy=%s threads=%zu observations=%zu seconds=%.3f observations_per_s=%.0f tracklets=%zu "
                    "orphans=%zu\n",
                    std::string(to_string(strategy)).c_str(), parallel::get_thread_count(), observations.size(),
                    seconds, static_cast<double>(observations.size()) / seconds, report.tracklets.size(),
                    report.orphans.size());
    }
    return 0;
}
