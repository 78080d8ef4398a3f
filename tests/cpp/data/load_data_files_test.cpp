/*
 * Tests load_data_files, which ensures the required managed files, and the optional ones in some
 * modes, before running two preload steps. counting_steps records in atomic counters how often
 * each step ran. requested() reduces the server's request paths to sorted file names, so sets of
 * fetched files compare regardless of order. The tests cover which files are fetched in each mode,
 * optional failures logged as warnings, the first required failure being reported and stopping the
 * preload, the wording of preload errors including thrown exceptions, and format_elapsed's units.
 */
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "data_catalog/load_data_files.hpp"
#include "download_fixture.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;
using testing::Resource;
using Mode = DataRefreshMode;

class LoadDataFiles : public testing::DownloadTest {
protected:
    // Preload steps that record that they ran.
    PreloadSteps counting_steps() {
        // The counters are atomic because the steps may run off the calling thread;
        // PreloadFailures shows a throw reported as from a preload thread.
        return {[this]() -> std::expected<void, std::string> {
                    ++eop_runs_;
                    return {};
                },
                [this]() -> std::expected<void, std::string> {
                    ++ephemeris_runs_;
                    return {};
                }};
    }
    void put_fixture(const std::string& name, std::chrono::hours age = std::chrono::hours(0)) {
        fs::create_directories(dir());
        testing::write_text(dir() / name, fixture(name));
        // An age of zero leaves the new file's time as written, so it counts as fresh.
        if (age.count() > 0) testing::make_older(dir() / name, age);
    }
    [[nodiscard]] std::vector<std::string> requested() const {
        std::vector<std::string> out;
        // substr(4) drops the "/v1/" prefix that every fixture URL carries.
        for (const auto& request : server_.requests()) out.push_back(request.path.substr(4));
        std::ranges::sort(out);
        return out;
    }
    std::atomic<int> eop_runs_{0};
    std::atomic<int> ephemeris_runs_{0};
};

// Kept in sorted order so it compares equal to requested().
const std::vector<std::string> required_files = {"finals.1980", "finals.2000", "moon.441",
                                                 "space-weather.csv", "sun.441", "tai-utc.dat"};

TEST_F(LoadDataFiles, DownloadsTheRequiredFilesThenPreloads) {
    const auto done = load_data_files(false, Mode::Background, counting_steps());
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(requested(), required_files);
    EXPECT_EQ(eop_runs_, 1);
    EXPECT_EQ(ephemeris_runs_, 1);
    EXPECT_TRUE(logs_.contains(log::Level::Info, "loading data files (force_update=false, refresh_mode=Background, dir=" +
                                                     dir().string() + ")"));
    EXPECT_TRUE(logs_.contains(log::Level::Info, "data files ready in "));

    server_.clear_requests();  // everything present and fresh: nothing to fetch
    ASSERT_TRUE(load_data_files(false, Mode::Blocking, counting_steps()));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LoadDataFiles, OptionalFilesOnlyWhenForcedOrPresentAndBlocking) {
    for (const auto& name : required_files) put_fixture(name);
    put_fixture("SOLFSMY.TXT", std::chrono::hours(48));  // stale; DTCFILE.TXT absent

    ASSERT_TRUE(load_data_files(false, Mode::Background, counting_steps()));
    EXPECT_TRUE(server_.requests().empty());  // the stale optional file is not even looked at

    ASSERT_TRUE(load_data_files(false, Mode::Blocking, counting_steps()));
    // Blocking mode refreshes the stale optional file that is present but does not fetch the
    // absent DTCFILE.TXT.
    EXPECT_EQ(requested(), std::vector<std::string>{"SOLFSMY.TXT"});
    EXPECT_FALSE(fs::exists(dir() / "DTCFILE.TXT"));

    server_.clear_requests();
    // Forcing fetches every managed file, the optional ones included, even in Background mode.
    ASSERT_TRUE(load_data_files(true, Mode::Background, counting_steps()));
    auto all = required_files;
    all.insert(all.end(), {"DTCFILE.TXT", "SOLFSMY.TXT"});
    std::ranges::sort(all);
    EXPECT_EQ(requested(), all);
    EXPECT_TRUE(fs::exists(dir() / "DTCFILE.TXT"));
}

TEST_F(LoadDataFiles, OptionalFailureIsAWarning) {
    server_.serve("/v1/DTCFILE.TXT", Resource{.status = 500, .body = "down"});
    const auto done = load_data_files(true, Mode::Background, counting_steps());
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(logs_.contains(log::Level::Warn, "optional download failed: DTCFILE.TXT: Failed to download DTCFILE.TXT from"));
    EXPECT_EQ(eop_runs_, 1);
}

TEST_F(LoadDataFiles, FirstRequiredFailureInTableOrderWins) {
    server_.serve("/v1/space-weather.csv", Resource{.status = 404});
    server_.serve("/v1/finals.2000", Resource{.status = 500});
    // Both files fail; the error must name finals.2000, the earlier of the two in the managed-file
    // table, and neither preload step may run.
    const auto done = load_data_files(false, Mode::Background, counting_steps());
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message().starts_with("Failed to download finals.2000 from ")) << done.error().message();
    EXPECT_EQ(eop_runs_, 0);  // nothing is preloaded after a failure
    EXPECT_TRUE(fs::exists(dir() / "tai-utc.dat"));  // what was downloaded stays
}

TEST_F(LoadDataFiles, PreloadFailures) {
    struct Case {
        PreloadSteps steps;
        std::string expected;
    };
    const auto ok = []() -> std::expected<void, std::string> { return {}; };
    const auto fail = [](std::string text) {
        return [text]() -> std::expected<void, std::string> { return std::unexpected(text); };
    };
    const auto panic = []() -> std::expected<void, std::string> { throw std::runtime_error("boom"); };
    // When both steps fail, the eop error is the one reported; an exception thrown by either step
    // is reported as a panicked preload thread under that step's name.
    const Case cases[] = {
        {{fail("no finals"), ok}, "Failed to preload eop data into memory: no finals"},
        {{fail("no finals"), fail("no sun")}, "Failed to preload eop data into memory: no finals"},
        {{ok, fail("Ephemeris record is invalid")}, "Failed to preload ephemeris data into memory: Ephemeris record is invalid"},
        {{panic, ok}, "Failed to preload eop data into memory: preload thread panicked"},
        {{ok, panic}, "Failed to preload ephemeris data into memory: preload thread panicked"},
    };
    for (const Case& c : cases) {
        const auto done = load_data_files(false, Mode::Background, c.steps);
        ASSERT_FALSE(done) << c.expected;
        EXPECT_EQ(done.error().kind, DataFileError::Kind::Preload);
        EXPECT_EQ(done.error().message(), c.expected);
    }
}

TEST(ElapsedText, UnitsAndDecimals) {
    using std::chrono::nanoseconds;
    // Values below 1000 ns stay in ns; larger ones move up a unit with trailing zeros dropped, as
    // 12250000 ns gives 12.25ms, and seconds are the largest unit, so 61000000001 ns keeps all
    // nine decimals as 61.000000001s.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0ns"},           {800, "800ns"},         {1000, "1µs"},         {1500, "1.5µs"},
        {12'250'000, "12.25ms"}, {1'000'000, "1ms"}, {1'500'000'000, "1.5s"}, {61'000'000'001, "61.000000001s"},
    };
    for (const auto& [ns, text] : cases) EXPECT_EQ(format_elapsed(nanoseconds(ns)), text);
}

}  // namespace
}  // namespace tarvelo::data
