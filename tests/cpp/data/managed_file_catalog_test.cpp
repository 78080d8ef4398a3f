/*
 * Pins the managed data file table and how a file's download URL is chosen. The first test checks
 * each entry's position, name, maximum age in days, refresh and required flags. It also checks
 * that lookup by name is case-sensitive and returns a pointer into the table. The second test runs
 * download_url over combinations of the shared base variable and the file's own variable. A
 * non-empty per-file URL wins, and a base gets the file name appended after its trailing slashes
 * are dropped. Empty or unset values fall back to the public source.
 */
#include <gtest/gtest.h>

#include "data_catalog/managed_file_catalog.hpp"
#include "support.hpp"

namespace tarvelo::data {
namespace {

TEST(ManagedFiles, TableOrderAndFlags) {
    const std::vector<std::tuple<std::string_view, long, bool, bool>> expected = {
        {"finals.1980", 1, true, true},        {"finals.2000", 1, true, true}, {"tai-utc.dat", 7, true, true},
        {"moon.441", 30, false, true},         {"sun.441", 30, false, true},   {"space-weather.csv", 1, true, true},
        {"SOLFSMY.TXT", 1, true, false},       {"DTCFILE.TXT", 1, true, false},
    };
    ASSERT_EQ(managed_data_files.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, days, refresh, required] = expected[i];
        EXPECT_EQ(managed_data_files[i].name, name);
        EXPECT_EQ(managed_data_files[i].max_age, std::chrono::seconds(days * 86400)) << name;
        EXPECT_EQ(managed_data_files[i].refresh_on_stale, refresh) << name;
        EXPECT_EQ(managed_data_files[i].required, required) << name;
    }
    EXPECT_EQ(find_managed_file("FINALS.1980"), nullptr);
    EXPECT_EQ(find_managed_file("finals.2000"), &managed_data_files[1]);
}

TEST(ManagedFiles, DownloadUrl) {
    const ManagedDataFile& sw = *find_managed_file("space-weather.csv");
    struct Case {
        std::optional<std::string> base, per_file;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "https://celestrak.org/SpaceData/SW-All.csv"},
        {"http://127.0.0.1:8/mirror/v1", std::nullopt, "http://127.0.0.1:8/mirror/v1/space-weather.csv"},
        {"http://127.0.0.1:8/v1//", std::nullopt, "http://127.0.0.1:8/v1/space-weather.csv"},
        {"", std::nullopt, "https://celestrak.org/SpaceData/SW-All.csv"},
        {"http://127.0.0.1:8/v1", "http://127.0.0.1:9/sw.csv", "http://127.0.0.1:9/sw.csv"},
        {std::nullopt, "", "https://celestrak.org/SpaceData/SW-All.csv"},
    };
    for (const Case& c : cases) {
        testing::ScopedEnv scoped;
        // Each case unsets whatever it does not set, so a variable from the caller's environment
        // cannot leak into it.
        c.base ? (void)scoped.set("TARVELO_DATA_URL_BASE", *c.base) : (void)scoped.unset("TARVELO_DATA_URL_BASE");
        c.per_file ? (void)scoped.set("TARVELO_DATA_URL_SW_ALL", *c.per_file) : (void)scoped.unset("TARVELO_DATA_URL_SW_ALL");
        EXPECT_EQ(download_url(sw), c.expected);
    }
}

}  // namespace
}  // namespace tarvelo::data
