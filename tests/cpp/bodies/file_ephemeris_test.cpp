// The Sun and Moon file ephemerides read from the data directory, loaded by the preload step.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "bodies/body_position.hpp"
#include "data/data_files.hpp"
#include "data_catalog/load_data_files.hpp"

namespace tarvelo::bodies {
namespace {

// Installs the pyerfa-built tables (2016-12-30 .. 2017-01-02, inside the finals fixture).
void install(const std::filesystem::path& dir, const char* name) {
    std::filesystem::copy_file(test::fixture(std::string("elements/horizons/") + name), dir / name,
                               std::filesystem::copy_options::overwrite_existing);
}

// A data directory of its own for the duration of a test, so that the bodies' cached
// ephemerides of other tests are not this one's.
struct OwnDataDir {
    std::filesystem::path previous = data::resolve_data_dir();
    std::filesystem::path dir = test::use_fixture_data_dir(test::ALL_TABLES);
    ~OwnDataDir() { test::point_data_dir_at(previous); }
};

TEST(FileEphemeris, PreloadedTablesGivePrecisionPositions) {
    const OwnDataDir own;
    const auto& dir = own.dir;
    install(dir, "moon.441");
    const auto preload = data::standard_preload_steps().ephemeris;
    // No Sun file (and no server to fetch it from): the Sun's failure is reported.
    const auto failed = preload();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("sun.441"), std::string::npos) << failed.error();

    install(dir, "sun.441");
    ASSERT_TRUE(preload());
    EXPECT_TRUE(data::loaded_copy_stamp("sun.441"));
    EXPECT_TRUE(data::loaded_copy_stamp("moon.441"));

    // Rows: body, record (or "mid" between records 0 and 1), UTC epoch, TEME position (km).
    std::ifstream in(test::fixture("elements/horizons/expected.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.starts_with('#')) continue;
        std::istringstream fields(line);
        std::string body, record, iso;
        Eigen::Vector3d expected;
        fields >> body >> record >> iso >> expected.x() >> expected.y() >> expected.z();
        const auto utc = *time::ModifiedJulianDate::from_iso(iso);
        const auto epoch = *utc.to_system(time::TimeSystem::TT);  // any time system is accepted
        const auto r = body == "sun" ? sun_position_at_epoch(epoch, PerformancePriority::Precision)
                                     : moon_position_at_epoch(epoch, PerformancePriority::Precision);
        ASSERT_TRUE(r) << line;
        const double tolerance = record != "mid" ? 1e-4 : body == "sun" ? 0.01 : 0.5;  // km (epochs to 1 µs)
        EXPECT_LT((*r - expected).norm(), tolerance) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 16);
}

}  // namespace
}  // namespace tarvelo::bodies
