/*
 * Checks how the tables are found and loaded: detail::load_table reads a managed data file from
 * the data directory and hands its text to a parser, and TableCell runs that loader on first use.
 * A failed load leaves the cell empty so the next call tries again, while a success is kept and
 * returned from then on. The process-wide accessors and preload_eop_tables share this loading, and
 * check_content on each managed file reports the parser's message. Each test points the data
 * directory at fixture copies through use_fixture_data_dir.
 */
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eop/finals.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/eop_managed_files.hpp"
#include "eop/preload.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"
#include "eop/table_cell.hpp"
#include "eop/table_file.hpp"
#include "table_text.hpp"

namespace tarvelo::eop {
namespace {

// The loader get_or_load expects: it reads finals_2000_file and parses it under the name
// finals.2000, which appears in its error messages.
auto load_finals_2000() {
    return detail::load_table<FinalsTable>(finals_2000_file, [](std::string_view text) {
        return parse_finals(text, "finals.2000");
    });
}

// The loader is retried after a failure and runs once after a success.
TEST(TableLoading, FailedLoadIsReturnedAndRetried) {
    // An empty fixture list leaves no finals.2000 in the data directory, so the first load fails
    // as unavailable.
    const auto dir = test::use_fixture_data_dir({});
    TableCell<FinalsTable> cell;
    const auto missing = cell.get_or_load(load_finals_2000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, EopError::Kind::DataFileUnavailable);
    // The message starts with the full path and ends with how to get the file; the system's reason
    // in between is not checked.
    EXPECT_TRUE(missing.error().message().starts_with("Data file finals.2000 is not available at " +
                                                      (dir / "finals.2000").string() + ": "));
    EXPECT_TRUE(missing.error().message().ends_with(
        ". Run tarvelo.data.load_data_files() first or configure TARVELO_ASSET_DIRECTORY/TARVELO_DATA_DIR."));
    // A failure stores nothing, so the cell is still empty.
    EXPECT_EQ(cell.loaded(), nullptr);

    std::filesystem::copy_file(test::fixture("eop/finals.2000"), dir / "finals.2000");
    const auto loaded = cell.get_or_load(load_finals_2000);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ((*loaded)->first_mjd, 57700);
    // Once loaded the table stays, even when the file goes away.
    std::filesystem::remove(dir / "finals.2000");
    // The same pointer comes back, so the loader did not run again.
    EXPECT_EQ(cell.get_or_load(load_finals_2000).value().get(), loaded->get());
}

TEST(TableLoading, MalformedFileIsAParseFailure) {
    const auto dir = test::use_fixture_data_dir({"eop/finals2000A.bad-wrong-month.daily"});
    // Renaming puts bad content under the expected name, so the parser fails rather than the file
    // lookup.
    std::filesystem::rename(dir / "finals2000A.bad-wrong-month.daily", dir / "finals.2000");
    TableCell<FinalsTable> cell;
    const auto result = cell.get_or_load(load_finals_2000);
    ASSERT_FALSE(result);
    // The reader's text, then the file, where it is and the fix.
    EXPECT_EQ(result.error().message(),
              "Unable to parse finals.2000 line 5: the date 11 05 13 does not match MJD 55664: finals.2000 at " +
                  (dir / "finals.2000").string() +
                  " is not a valid copy. Fix: delete it and run tarvelo.data.load_data_files() to download a fresh "
                  "one.");
}

TEST(TableLoading, ConcurrentFirstUseLoadsOneTable) {
    test::use_fixture_data_dir({"eop/finals.2000"});
    TableCell<FinalsTable> cell;
    // One slot per thread, each written only by its own thread.
    std::vector<const FinalsTable*> seen(8, nullptr);
    {
        // jthreads join when the vector leaves this scope, so every slot is written before the
        // check below.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = cell.get_or_load(load_finals_2000).value().get(); });
    }
    // All eight threads must see the same table, so concurrent first calls share a single load.
    for (const FinalsTable* table : seen) EXPECT_EQ(table, seen.front());
}

TEST(TableLoading, ProcessTablesAndPreload) {
    // ALL_TABLES puts every fixture in the data directory, and preload must succeed before the
    // accessors are used.
    test::use_fixture_data_dir(test::ALL_TABLES);
    ASSERT_TRUE(preload_eop_tables());
    EXPECT_EQ(Finals1980::get_or_load().value()->first_mjd, 57700);
    // table() returns the loaded pointer, the same one get_or_load hands out.
    EXPECT_EQ(Finals2000::table().value(), Finals2000::get_or_load().value().get());
    EXPECT_EQ(LeapSeconds::get_or_load().value()->rows.size(), 41u);
    EXPECT_TRUE(SpaceWeather::at_mjd(57753.5));
    EXPECT_EQ(SolarFlux::at_mjd(57753.5).value().f10, 73.5);
    EXPECT_EQ(Dtc::at_mjd(57753.0).value(), 24.0);
    // After at_mjd_cached the cache points at the process-wide 1980 table.
    FinalsCache cache;
    EXPECT_EQ(Finals1980::at_mjd_cached(cache, 57753.0).value().ut1_utc, -0.4077601e9);
    EXPECT_EQ(cache.table, Finals1980::get_or_load().value().get());
}

TEST(Validators, ManagedFilesAreCheckedByTheirParsers) {
    struct Case {
        const data::ManagedDataFile& file;
        const char* fixture;
    };
    const Case good[] = {{finals_1980_file, "eop/finals.1980"},   {finals_2000_file, "eop/finals.2000"},
                         {leap_seconds_file, "eop/tai-utc.dat"},  {space_weather_file, "spaceweather/space-weather.csv"},
                         {solar_flux_file, "spaceweather/SOLFSMY.TXT"}, {dtc_file, "spaceweather/DTCFILE.TXT"}};
    for (const Case& c : good) {
        EXPECT_TRUE(c.file.check_content(test::fixture_text(c.fixture))) << c.file.name;
        // An HTML error page in place of the file must be refused by every validator.
        EXPECT_FALSE(c.file.check_content("<html>Service unavailable</html>\n")) << c.file.name;
    }
    const auto refused = finals_2000_file.check_content(test::fixture_text("eop/finals2000A.bad-truncated-line.daily"));
    ASSERT_FALSE(refused);
    // check_content returns the parser's own message as a plain string error.
    EXPECT_EQ(refused.error(), "Unable to parse finals.2000 line 3: no MJD in columns 8-15");
}

}  // namespace
}  // namespace tarvelo::eop
