/*
 * Tests configuration loading: reading every key of a TOML file, the built-in association tiers,
 * missing tables and keys, warnings for bad files, the path chosen from the environment, and the
 * process-wide Config::get that reads once. A wrongly typed key is warned about and left unset,
 * while well-typed keys beside it are kept. An absent, malformed or unreadable file gives no
 * config at all. The death tests run each case in a child process, so each starts with no cached
 * config and no worker pool.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/environment.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::config {
namespace {

namespace fs = std::filesystem;
const fs::path fixtures = fs::path(TARVELO_TEST_DATA) / "config";

// Substring search over all texts, so a check need not match a warning's full wording.
bool any_contains(const std::vector<std::string>& texts, std::string_view part) {
    for (const auto& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

TEST(Config, ReadsEveryKey) {
    const auto reading = read_config_file(fixtures / "full.toml");
    ASSERT_TRUE(reading.config);
    EXPECT_TRUE(reading.warnings.empty());
    const Config& c = *reading.config;
    EXPECT_EQ(c.source, fixtures / "full.toml");
    EXPECT_EQ(c.xp_cache_budget_bytes, 1073741824u);
    EXPECT_EQ(c.max_thread_count, 16u);
    ASSERT_TRUE(c.gpu);
    EXPECT_EQ(c.gpu->sgp4_work_items, 200000u);
    EXPECT_EQ(c.gpu->xp_work_items, 150000u);
    EXPECT_EQ(c.gpu->integrator_work_items, 12000u);
    EXPECT_EQ(c.gpu->benchmarked_thread_count, 8u);
    EXPECT_EQ(c.gpu->adapter_name, "NVIDIA GeForce RTX 3080");
    ASSERT_TRUE(c.association);
    const AssociationConfig& a = *c.association;
    // The twelve thresholds are gathered in a fixed order, so one loop can compare them with the
    // expected list: range, range rate, angle rate and FDOA, each at high, medium and low.
    const double got[] = {a.high_range,        a.medium_range,      a.low_range,      a.high_range_rate,
                          a.medium_range_rate, a.low_range_rate,    a.high_angle_rate, a.medium_angle_rate,
                          a.low_angle_rate,    a.high_fdoa,         a.medium_fdoa,     a.low_fdoa};
    const double expected[] = {4, 40, 400, 2e-4, 2e-3, 2e-2, 2e-8, 2e-7, 2e-6, 1, 10, 100};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

// A default-constructed AssociationConfig holds the built-in tiers. These are also the values a
// missing key falls back to, e.g. medium_range 50 in the next test.
TEST(Config, BuiltInAssociationTiers) {
    const AssociationConfig a;
    const double got[] = {a.high_range,        a.medium_range,      a.low_range,      a.high_range_rate,
                          a.medium_range_rate, a.low_range_rate,    a.high_angle_rate, a.medium_angle_rate,
                          a.low_angle_rate,    a.high_fdoa,         a.medium_fdoa,     a.low_fdoa};
    const double expected[] = {5, 50, 500, 1e-4, 1e-3, 1e-2, 1e-8, 1e-7, 1e-6, 0.5, 5, 50};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST(Config, MissingTablesAndKeys) {
    const auto no_gpu = read_config_file(fixtures / "no_gpu.toml");
    ASSERT_TRUE(no_gpu.config);
    EXPECT_TRUE(no_gpu.warnings.empty());
    EXPECT_FALSE(no_gpu.config->gpu);
    ASSERT_TRUE(no_gpu.config->association);
    EXPECT_EQ(no_gpu.config->association->high_range, 7.5);
    EXPECT_EQ(no_gpu.config->association->medium_range, 50.0);  // missing key: built-in value

    const auto no_association = read_config_file(fixtures / "no_association.toml");
    ASSERT_TRUE(no_association.config);
    EXPECT_FALSE(no_association.config->association);
    EXPECT_EQ(no_association.config->gpu->integrator_work_items, 5000u);
    // An absent key inside a present gpu table stays empty rather than taking a default.
    EXPECT_FALSE(no_association.config->gpu->sgp4_work_items);
    EXPECT_FALSE(no_association.config->xp_cache_budget_bytes);
}

TEST(Config, BadFilesAreWarningsNamingTheFile) {
    struct Case {
        const char* file;
        bool usable;
        std::vector<std::string> parts;
    };
    // usable says whether a config is still returned. Each listed part must appear in some
    // warning.
    const Case cases[] = {
        {"absent.toml", false, {"no configuration file at ", "absent.toml"}},
        {"malformed.toml", false, {"malformed.toml is malformed (line 3, column"}},
        {"wrong_types.toml",
         true,
         {"`max_thread_count` must be a non-negative integer, got -4", "`xp_cache_budget_bytes` must be a non-negative "
          "integer, got 'lots'", "`gpu.sgp4_work_items` must be a non-negative integer, got 2.5",
          "`gpu.adapter_name` must be a string, got 12", "`association.high_range` must be a number, got 'five'"}},
        {"wrong_table.toml", true, {"`gpu` must be a table, got 3", "`association` must be a table"}},
    };
    for (const Case& c : cases) {
        const auto reading = read_config_file(fixtures / c.file);
        EXPECT_EQ(reading.config.has_value(), c.usable) << c.file;
        // The warning count equals the number of parts, except for absent.toml, whose two parts
        // belong to one warning.
        EXPECT_EQ(reading.warnings.size(), c.parts.size() - (std::string_view(c.file) == "absent.toml")) << c.file;
        for (const auto& part : c.parts)
            EXPECT_TRUE(any_contains(reading.warnings, part)) << part << " not in: " << fmt::format("{}", fmt::join(reading.warnings, " | "));
        // Every warning contains the file's full path.
        for (const auto& warning : reading.warnings)
            EXPECT_NE(warning.find((fixtures / c.file).string()), std::string::npos) << warning;
    }
    // Not a regular file: a directory, a device that never ends.
    for (const fs::path& path : {fixtures, fs::path("/dev/zero")}) {
        // Both are refused before parsing, with a single warning that begins with the path.
        const auto odd = read_config_file(path);
        EXPECT_FALSE(odd.config);
        ASSERT_EQ(odd.warnings.size(), 1u);
        EXPECT_TRUE(odd.warnings[0].starts_with("cannot read the configuration file " + path.string() + ": "))
            << odd.warnings[0];
    }
    // Well-typed keys beside wrongly typed ones are kept.
    const auto reading = read_config_file(fixtures / "wrong_types.toml");
    // integrator_work_items is well typed and kept, while sgp4_work_items (2.5) is dropped.
    // high_range ("five") stays at the built-in 5 while low_fdoa is read from the file.
    EXPECT_EQ(reading.config->gpu->integrator_work_items, 9000u);
    EXPECT_FALSE(reading.config->gpu->sgp4_work_items);
    EXPECT_EQ(reading.config->association->low_fdoa, 60.0);
    EXPECT_EQ(reading.config->association->high_range, 5.0);
}

TEST(Config, PathFromTheEnvironmentOrTheDataDirectory) {
    // Both variables are saved first and restored at the end, so later tests see the environment
    // unchanged.
    const auto saved_configs = env::get("TARVELO_CONFIGS");
    const auto saved_dir = env::get("TARVELO_ASSET_DIRECTORY");
    (void)env::set("TARVELO_ASSET_DIRECTORY", "/data/dir");
    (void)env::set("TARVELO_CONFIGS", "/etc/tarvelo.toml");
    // TARVELO_CONFIGS wins when set. Otherwise the file is configs.toml in
    // TARVELO_ASSET_DIRECTORY.
    EXPECT_EQ(config_path(), fs::path("/etc/tarvelo.toml"));
    env::unset("TARVELO_CONFIGS");
    EXPECT_EQ(config_path(), fs::path("/data/dir/configs.toml"));
    saved_configs ? (void)env::set("TARVELO_CONFIGS", *saved_configs) : env::unset("TARVELO_CONFIGS");
    saved_dir ? (void)env::set("TARVELO_ASSET_DIRECTORY", *saved_dir) : env::unset("TARVELO_ASSET_DIRECTORY");
}

// Config::get reads once per process, so each case runs in a child process.
struct Warnings {
    // Count and last text of the warnings seen in this process. They are inline statics so that
    // the plain function sink can reach them.
    static inline std::atomic<int> count{0};
    static inline std::string last;
    static void sink(const log::Record& record) {
        // Other levels are ignored, so the count covers warnings only.
        if (record.level != log::Level::Warn) return;
        ++count;
        last = record.message;
    }
    static void install() {
        log::install_sink(&sink);
        log::set_max_level(log::LevelFilter::Warn);
    }
};

class ConfigDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs each death test in a fresh run of the test binary rather than a
    // plain fork of a process that may hold threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConfigDeathTest, ReadOnceAndKept) {
    // Changing TARVELO_CONFIGS after the first get has no effect. The same pointer comes back with
    // full.toml's gpu table and high_range 4, and reading the config creates no worker pool.
    EXPECT_EXIT(
        {
            Warnings::install();
            (void)env::set("TARVELO_CONFIGS", (fixtures / "full.toml").string());
            const Config* first = Config::get();
            (void)env::set("TARVELO_CONFIGS", (fixtures / "no_gpu.toml").string());
            const Config* second = Config::get();
            const bool ok = first && first == second && first->gpu && association_tiers().high_range == 4.0 &&
                            !parallel::existing_thread_count() && Warnings::count == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// An absent file gives null on every call and is warned about only once. The association tiers
// then keep the built-in low_fdoa of 50.
TEST_F(ConfigDeathTest, MissingFileIsWarnedOnce) {
    EXPECT_EXIT(
        {
            Warnings::install();
            (void)env::set("TARVELO_CONFIGS", (fixtures / "absent.toml").string());
            const bool ok = !Config::get() && !Config::get() && association_tiers().low_fdoa == 50.0 &&
                            Warnings::count == 1 && Warnings::last.starts_with("no configuration file at ");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Creating a pool of 3 threads after the first get makes a later get warn about the mismatch with
// the recorded thread count. The second get must not warn again, so the count stays at 1.
TEST_F(ConfigDeathTest, ThreadCountMismatchIsWarnedOnceThePoolExists) {
    EXPECT_EXIT(
        {
            Warnings::install();
            (void)env::set("TARVELO_CONFIGS", (fixtures / "full.toml").string());  // measured with 8 threads
            bool ok = Config::get() && Warnings::count == 0 && !parallel::existing_thread_count();
            ok = ok && parallel::set_thread_count(3).has_value();
            (void)Config::get();
            (void)Config::get();
            ok = ok && Warnings::count == 1 && Warnings::last.find("the worker pool has 3 threads") != std::string::npos;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarvelo::config
