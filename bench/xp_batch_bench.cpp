// Times BatchXP on the CPU next to BatchSGP4 on the same orbits.
// Usage: xp_batch_bench <satellites> <threads (0: all)> <epochs> [repeats]
// The roster perturbs four verification-set orbits (70 % LEO, 10 % each of a 12-hour,
// a Molniya and a geostationary orbit) in node and mean anomaly, all with the LEO's
// epoch as their own; XP reads them as ephemeris type 4, SGP4 as type 0. The grid is
// one minute from the epoch. Prints one line per propagator: "<name> threads=<n>
// satellites=<n> epochs=<n> seconds=<best wall> failed=<n>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "elements/tle.hpp"
#include "parallel/pool.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"
#include "propagation/xp_batch/batch_xp.hpp"

using namespace tarvelo;

namespace {

// LEO, GPS, Molniya, GEO with their B* (type 0) and B-term / agom (type 4) columns.
struct Orbit {
    const char* xp1;
    const char* gp1;
    const char* line2;
};
const Orbit ORBITS[] = {
    {"1 06251U 62025E   06176.82412014  .00008885  10000-1  16320-2 4  3985",
     "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
     "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"},
    {"1 28129U 03058A   06175.57071136 -.00000104  20000-1  00000-0 4   459",
     "1 28129U 03058A   06175.57071136 -.00000104  00000-0  00000-0 0   459",
     "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"},
    {"1 08195U 75081A   06176.33215444  .00000099  00000-0  15128-2 4   813",
     "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
     "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"},
    {"1 28626U 05008A   06176.46683397 -.00000205  10000-1  00000-0 4  2190",
     "1 28626U 05008A   06176.46683397 -.00000205  00000-0  00000-0 0  2190",
     "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"},
};

elements::TLE perturbed(const char* line1, const char* line2, std::size_t k, const time::ModifiedJulianDate& epoch) {
    auto tle = *elements::TLE::parse(line1, line2);
    tle.raan = std::fmod(tle.raan + 0.037 * static_cast<double>(k), 6.283185307179586);
    tle.mean_anomaly = std::fmod(tle.mean_anomaly + 0.11 * static_cast<double>(k), 6.283185307179586);
    tle.epoch = epoch;
    return tle;
}

template <typename F>
double best_of(int repeats, F&& run) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s satellites threads epochs [repeats]\n", argv[0]);
        return 2;
    }
    const std::size_t satellites = std::strtoul(argv[1], nullptr, 10);
    const unsigned threads = static_cast<unsigned>(std::atoi(argv[2]));
    const std::size_t epochs = std::strtoul(argv[3], nullptr, 10);
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 2;
    if (!parallel::set_thread_count(threads)) return 2;

    const auto epoch = elements::TLE::parse(ORBITS[0].xp1, ORBITS[0].line2)->epoch;
    std::vector<propagation::SGP4> xp, gp;
    for (std::size_t k = 0; k < satellites; ++k) {
        const std::size_t pick = k % 10 < 7 ? 0 : k % 10 - 6;
        xp.push_back(*propagation::SGP4::create(perturbed(ORBITS[pick].xp1, ORBITS[pick].line2, k, epoch)));
        gp.push_back(*propagation::SGP4::create(perturbed(ORBITS[pick].gp1, ORBITS[pick].line2, k, epoch)));
    }
    std::vector<std::pair<std::string, const propagation::SGP4*>> xp_pairs;
    std::vector<propagation::BatchSGP4Input> gp_inputs;
    for (std::size_t k = 0; k < satellites; ++k) {
        xp_pairs.emplace_back(std::to_string(k), &xp[k]);
        gp_inputs.push_back(propagation::BatchSGP4Input::of(std::to_string(k), &gp[k]));
    }
    const auto step = time::TimeSpan::from_seconds(60.0);
    const auto end = epoch.add_span(time::TimeSpan::from_seconds(60.0 * static_cast<double>(epochs - 1)));

    std::size_t failed = 0;
    const double xp_seconds = best_of(repeats, [&] {
        auto batch = propagation::BatchXP::create(xp_pairs);
        const auto out = batch.propagate(epoch, end, step, frames::ReferenceFrame::TEME, parallel::DevicePreference::CPU);
        failed = 0;
        for (const auto& o : out) failed += !o.outcome.has_value();
    });
    std::printf("BatchXP threads=%zu satellites=%zu epochs=%zu seconds=%.3f failed=%zu\n", parallel::get_thread_count(),
                satellites, epochs, xp_seconds, failed);
    const propagation::BatchSGP4 batch(gp_inputs);
    const double gp_seconds = best_of(repeats, [&] {
        const auto out = batch.propagate(epoch, end, step, parallel::DevicePreference::CPU, frames::ReferenceFrame::TEME);
        failed = 0;
        for (const auto& o : out) failed += !o.outcome.has_value();
    });
    std::printf("BatchSGP4 threads=%zu satellites=%zu epochs=%zu seconds=%.3f failed=%zu\n",
                parallel::get_thread_count(), satellites, epochs, gp_seconds, failed);
    return 0;
}
