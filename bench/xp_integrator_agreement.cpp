// SGP4-XP and SGP4 against the numerical integrator started from each theory's own
// TEME state at the element epoch, over 1 and 7 days, for LEO, MEO, GEO and Molniya.
// Usage: xp_integrator_agreement <repository root>
// The element sets are verification-set orbits re-dated to 2017-01-15 (inside the
// fixture Earth-orientation tables, which the program installs as its data directory);
// XP reads them as ephemeris type 4, SGP4 as type 0, neither with drag or radiation
// pressure. The integrator: Gauss-Jackson 8, EGM96 by radius band, solid tides, Sun and
// Moon (analytic), no drag, no radiation pressure. Prints the largest position
// difference in km over each span.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "elements/tle.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/sgp4/sgp4.hpp"

using namespace tarvelo;

namespace {

struct Orbit {
    const char* name;
    const char* line1;  // ephemeris type at column 63 filled in below
    const char* line2;
};
const Orbit ORBITS[] = {
    {"LEO", "1 06251U 62025E   17015.00000000  .00000000  00000-0  00000-0 X  3985",
     "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"},
    {"MEO", "1 28129U 03058A   17015.00000000  .00000000  00000-0  00000-0 X   459",
     "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"},
    {"GEO", "1 28626U 05008A   17015.00000000  .00000000  00000-0  00000-0 X  2190",
     "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"},
    {"Molniya", "1 08195U 75081A   17015.00000000  .00000000  00000-0  00000-0 X   813",
     "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"},
};

void install_tables(const std::filesystem::path& root) {
    const auto dir = std::filesystem::temp_directory_path() / ("tarvelo-xp-agreement-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* f : {"eop/finals.1980", "eop/finals.2000", "eop/tai-utc.dat", "spaceweather/space-weather.csv"})
        std::filesystem::copy_file(root / "tests/data" / f, dir / std::filesystem::path(f).filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    ::setenv("TARVELO_DATA_DIR", dir.c_str(), 1);
    ::setenv("TARVELO_DATA_URL_BASE", "http://127.0.0.1:9/", 1);
    ::setenv("TARVELO_DATA_AUTO_UPDATE", "0", 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s repository-root\n", argv[0]);
        return 2;
    }
    install_tables(argv[1]);
    auto settings = propagation::IntegratorSettings::preset(PerformancePriority::Precision);
    settings.force_model.include_drag = false;
    settings.force_model.use_srp = false;
    settings.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    std::printf("%-8s %-5s %12s %12s\n", "orbit", "model", "1 day (km)", "7 days (km)");
    for (const auto& orbit : ORBITS) {
        for (const char type : {'4', '0'}) {
            std::string line1 = orbit.line1;
            line1[62] = type;
            auto tle = elements::TLE::parse(line1, orbit.line2);
            if (!tle) return 1;
            auto sgp4 = propagation::SGP4::create(*tle);
            if (!sgp4) {
                std::fprintf(stderr, "%s: %s\n", orbit.name, sgp4.error().message().c_str());
                return 1;
            }
            const auto start = sgp4->get_state_at_epoch(tle->epoch);
            propagation::Integrator integrator(settings);
            double worst_day = 0.0, worst_week = 0.0;
            for (int hour = 1; hour <= 7 * 24; ++hour) {
                const auto when = tle->epoch.add_span(time::TimeSpan::from_seconds(3600.0 * hour));
                const auto a = sgp4->get_state_at_epoch(when);
                const auto b = integrator.get_state_at_epoch(when, *start, propagation::SatelliteProperties{});
                if (!a || !b) {
                    std::fprintf(stderr, "%s: %s\n", orbit.name, (!a ? a.error() : b.error()).message().c_str());
                    return 1;
                }
                const double d = (a->position.to_eigen() - b->position.to_eigen()).norm();
                worst_week = std::max(worst_week, d);
                if (hour <= 24) worst_day = worst_week;
            }
            std::printf("%-8s %-5s %12.3f %12.3f\n", orbit.name, type == '4' ? "XP" : "SGP4", worst_day, worst_week);
        }
    }
    return 0;
}
