// XP against SGP4 through the constellation cache fill (Constellation::cache_ephemeris), the
// same element sets read once as ephemeris type 4 and once as type 0, over the same grid.
// Usage: xp_batch_bench <real|generated> [satellites=1000] [epochs=1440] [repeats=3]
//
// Rosters:
// - real: the first LEO sets (at least 11.25 revolutions a day) of the public catalogue of
//   2021-05-29 (../shared/data/catalog beside the checkout) that both theories initialise,
//   re-typed in the text: column 63 becomes '4', columns 45-52 carry agom 0.01 m^2/kg and
//   54-61 the B-term, B* x 12.741621. Grid: one state a minute from 0h UTC of the day of
//   the latest epoch (the sets' epochs lie up to 30 days before it).
// - generated: four verification-set orbits (70 % LEO, 10 % each of a 12-hour, a Molniya
//   and a geostationary orbit) perturbed in node and mean anomaly, all at the LEO's epoch;
//   grid one state a minute from that epoch.
//
// Each thread count (1, then every core) runs in a forked process of its own, so that each
// builds its own worker pool. After one untimed fill of each, the two fills alternate
// `repeats` times; the median CPU time (getrusage, every thread of the process: on a shared,
// loaded machine it varies far less than wall time) is divided by the states cached. Prints per
// thread count: "<theory> threads=<n> satellites=<n> failed=<n> epochs=<n> cpu_s=<median>
// ns_per_state=<n> states_hash=<h>" for each theory, then "ratio threads=<n> xp_over_sgp4=<x>".
// The hash (FNV-1a over the bits of every cached position and velocity, members in key order)
// shows whether a change to a propagator left its states bit for bit as they were.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "elements/tle.hpp"
#include "parallel/pool.hpp"
#include "propagation/sgp4/sgp4.hpp"

using namespace tarvelo;

namespace {

struct Pair {
    std::string gp1, xp1, line2;
};

// An exponent field of eight columns (" 16320-2" is 0.16320e-2).
std::string exponent_field(double v) {
    if (v == 0.0) return " 00000-0";
    int e = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
    long mantissa = std::lround(std::fabs(v) / std::pow(10.0, e) * 1e5);
    if (mantissa >= 100000) {
        mantissa /= 10;
        ++e;
    }
    char out[16];
    std::snprintf(out, sizeof out, "%c%05ld%c%d", v < 0.0 ? '-' : ' ', mantissa, e < 0 ? '-' : '+', std::abs(e));
    return out;
}

std::string retyped(std::string line1, const std::string& line2) {
    const auto gp = *elements::TLE::parse(line1, line2);
    line1.replace(44, 8, exponent_field(0.01));
    line1.replace(53, 8, exponent_field(gp.force_terms.b_term * 12.741621));
    line1[62] = '4';
    return line1;
}

bool initialises(const std::string& line1, const std::string& line2) {
    const auto tle = elements::TLE::parse(line1, line2);
    return tle && propagation::SGP4::create(*tle).has_value();
}

std::vector<Pair> real_roster(std::size_t count) {
    const auto path = std::filesystem::path(TARVELO_SOURCE_DIR).parent_path() /
                      "shared/data/catalog/full_catalog_2021-05-29.txt";
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "catalogue not found: %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<Pair> out;
    std::string line, line1;
    while (out.size() < count && std::getline(in, line)) {
        if (line.starts_with("1 ")) line1 = line;
        if (!line.starts_with("2 ") || line1.empty() || line.size() < 63) continue;
        if (std::strtod(line.substr(52, 11).c_str(), nullptr) < 11.25) continue;
        Pair p{line1, retyped(line1, line), line};
        if (initialises(p.gp1, p.line2) && initialises(p.xp1, p.line2)) out.push_back(std::move(p));
    }
    return out;
}

// LEO, GPS, Molniya, GEO with their B* (type 0) and B-term / agom (type 4) columns.
const Pair ORBITS[] = {
    {"1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
     "1 06251U 62025E   06176.82412014  .00008885  10000-1  16320-2 4  3985",
     "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"},
    {"1 28129U 03058A   06175.57071136 -.00000104  00000-0  00000-0 0   459",
     "1 28129U 03058A   06175.57071136 -.00000104  20000-1  00000-0 4   459",
     "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"},
    {"1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
     "1 08195U 75081A   06176.33215444  .00000099  00000-0  15128-2 4   813",
     "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"},
    {"1 28626U 05008A   06176.46683397 -.00000205  00000-0  00000-0 0  2190",
     "1 28626U 05008A   06176.46683397 -.00000205  10000-1  00000-0 4  2190",
     "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"},
};

elements::TLE perturbed(const std::string& line1, const std::string& line2, std::size_t k,
                        const time::ModifiedJulianDate& epoch) {
    auto tle = *elements::TLE::parse(line1, line2);
    tle.raan = std::fmod(tle.raan + 0.037 * static_cast<double>(k), 6.283185307179586);
    tle.mean_anomaly = std::fmod(tle.mean_anomaly + 0.11 * static_cast<double>(k), 6.283185307179586);
    tle.epoch = epoch;
    return tle;
}

struct Run {
    bodies::Constellation gp, xp;
    time::ModifiedJulianDate start;
};

Run build(bool real, std::size_t count) {
    Run run;
    if (real) {
        const auto roster = real_roster(count);
        double latest = 0.0;
        for (std::size_t k = 0; k < roster.size(); ++k) {
            auto gp = *elements::TLE::parse(roster[k].gp1, roster[k].line2);
            auto xp = *elements::TLE::parse(roster[k].xp1, roster[k].line2);
            latest = std::max(latest, static_cast<double>(gp.epoch.days));
            run.gp.add_satellite(std::to_string(k), bodies::Satellite::from_tle(std::move(gp)));
            run.xp.add_satellite(std::to_string(k), bodies::Satellite::from_tle(std::move(xp)));
        }
        run.start = time::ModifiedJulianDate::from_parts(static_cast<std::int64_t>(latest), 0, time::TimeSystem::UTC);
        return run;
    }
    run.start = elements::TLE::parse(ORBITS[0].xp1, ORBITS[0].line2)->epoch;
    for (std::size_t k = 0; k < count; ++k) {
        const Pair& orbit = ORBITS[k % 10 < 7 ? 0 : k % 10 - 6];
        run.gp.add_satellite(std::to_string(k), bodies::Satellite::from_tle(perturbed(orbit.gp1, orbit.line2, k, run.start)));
        run.xp.add_satellite(std::to_string(k), bodies::Satellite::from_tle(perturbed(orbit.xp1, orbit.line2, k, run.start)));
    }
    return run;
}

std::uint64_t states_hash(const bodies::Constellation& constellation) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int b = 0; b < 64; b += 8) h = (h ^ ((bits >> b) & 0xFF)) * 1099511628211ull;
    };
    for (const auto& key : constellation.sorted_keys()) {
        const auto& ephemeris = constellation.satellites.at(key).ephemeris;
        if (!ephemeris) continue;
        for (const auto& state : ephemeris->states) {
            for (const double v : {state.position.x, state.position.y, state.position.z}) mix(v);
            if (state.velocity)
                for (const double v : {state.velocity->x, state.velocity->y, state.velocity->z}) mix(v);
        }
    }
    return h;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

void measure(bool real, std::size_t count, std::size_t epochs, int repeats, unsigned threads) {
    if (!parallel::set_thread_count(threads)) std::exit(2);
    Run run = build(real, count);
    const auto step = time::TimeSpan::from_seconds(60.0);
    const auto end = run.start.add_span(time::TimeSpan::from_seconds(60.0 * static_cast<double>(epochs - 1)));
    struct Side {
        const char* name;
        bodies::Constellation* constellation;
        std::vector<double> seconds;
        std::size_t cached = 0;
    };
    Side sides[] = {{"BatchSGP4", &run.gp, {}, 0}, {"BatchXP", &run.xp, {}, 0}};
    const auto fill = [&](Side& side) {
        side.constellation->clear_ephemeris_cache();
        const double t0 = cpu_seconds();
        if (!side.constellation->cache_ephemeris(run.start, end, step, frames::ReferenceFrame::TEME, false,
                                                 parallel::DevicePreference::CPU))
            std::exit(3);
        const double spent = cpu_seconds() - t0;
        side.cached = 0;
        for (const auto& [key, member] : side.constellation->satellites) side.cached += member.ephemeris != nullptr;
        return spent;
    };
    for (auto& side : sides) fill(side);
    for (int r = 0; r < repeats; ++r)
        for (auto& side : sides) side.seconds.push_back(fill(side));
    double per_state[2];
    for (int k = 0; k < 2; ++k) {
        const Side& side = sides[k];
        const double cpu = median(side.seconds);
        per_state[k] = cpu / static_cast<double>(std::max<std::size_t>(side.cached, 1) * epochs);
        std::printf("%s threads=%zu satellites=%zu failed=%zu epochs=%zu cpu_s=%.3f ns_per_state=%.1f states_hash=%016llx\n",
                    side.name, parallel::get_thread_count(), side.constellation->satellites.size(),
                    side.constellation->satellites.size() - side.cached, epochs, cpu, per_state[k] * 1e9,
                    static_cast<unsigned long long>(states_hash(*side.constellation)));
    }
    std::printf("ratio threads=%zu xp_over_sgp4=%.2f\n", parallel::get_thread_count(), per_state[1] / per_state[0]);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string roster = argc > 1 ? argv[1] : "";
    if (roster != "real" && roster != "generated") {
        std::fprintf(stderr, "usage: %s <real|generated> [satellites=1000] [epochs=1440] [repeats=3]\n", argv[0]);
        return 2;
    }
    const std::size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
    const std::size_t epochs = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1440;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
    for (const unsigned threads : {1u, std::thread::hardware_concurrency()}) {
        const pid_t child = fork();
        if (child == 0) {
            measure(roster == "real", count, epochs, repeats, threads);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    return 0;
}
