/*
 * Checks how the data directory is picked from the environment, the auto-update switch, the
 * creation of the directory by set_data_dir, the names ensure_data_file accepts, and the wording
 * of data-file errors. Each test works inside a TempDir and a ScopedEnv, so paths and variables
 * stay local to that test. Resolution is read from the environment on every call, which is why
 * each case can unset the whole variable list first and then set only its own variables.
 */
#include <gtest/gtest.h>

#include "data/data_dir.hpp"
#include "data/data_files.hpp"
#include "data_catalog/managed_file_catalog.hpp"
#include "support.hpp"

namespace tarvelo::data {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Listed in order of precedence; every case unsets all five first, so variables from the machine
// running the tests cannot reach the result.
constexpr const char* directory_variables[] = {"TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_DIR", "XDG_DATA_HOME", "HOME",
                                               "USERPROFILE"};

TEST(DataDir, ResolvesTheFirstPresentVariable) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> set;
        const char* expected;
    };
    // A variable that is present wins even when empty, as the third case shows. XDG_DATA_HOME gets
    // "tarvelo" appended, HOME and USERPROFILE get ".local/share/tarvelo", and with none set the
    // result is the relative ".tarvelo". A relative value is returned as given.
    const Case cases[] = {
        {{{"TARVELO_ASSET_DIRECTORY", "/a"}, {"TARVELO_DATA_DIR", "/b"}, {"XDG_DATA_HOME", "/x"}}, "/a"},
        {{{"TARVELO_DATA_DIR", "/b"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/b"},
        {{{"TARVELO_ASSET_DIRECTORY", ""}, {"TARVELO_DATA_DIR", "/b"}}, ""},  // present even when empty
        {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/tarvelo"},
        {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h/.local/share/tarvelo"},
        {{{"USERPROFILE", "/u"}}, "/u/.local/share/tarvelo"},
        {{}, ".tarvelo"},
        {{{"TARVELO_DATA_DIR", "relative/dir"}}, "relative/dir"},
    };
    for (const Case& c : cases) {
        // A fresh ScopedEnv per case, so the unset and set calls of one case do not carry into the
        // next.
        ScopedEnv scoped;
        for (const char* name : directory_variables) scoped.unset(name);
        for (const auto& [name, value] : c.set) scoped.set(name, value);
        EXPECT_EQ(resolve_data_dir(), std::filesystem::path(c.expected)) << c.expected;
    }
}

// Resolving only computes the path; the directory is created later, by ensure_data_file or
// set_data_dir.
TEST(DataDir, ResolvingCreatesNothing) {
    TempDir temp;
    ScopedEnv scoped;
    scoped.set("TARVELO_ASSET_DIRECTORY", (temp.path() / "not-yet").string());
    EXPECT_EQ(resolve_data_dir(), temp.path() / "not-yet");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "not-yet"));
}

TEST(DataDir, AutoUpdateSwitch) {
    // Surrounding spaces and newlines and letter case are ignored for the off words "0", "no",
    // "off" and "false". Any other value, including empty, a stray byte or "nope", leaves updates
    // on, as does an unset variable.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, true}, {"0", false},  {" No ", false}, {"OFF", false}, {"false\n", false},
        {"1", true},          {"yes", true}, {"", true},      {"\xff", true}, {"nope", true},
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnv scoped;
        if (value) scoped.set("TARVELO_DATA_AUTO_UPDATE", *value);
        else scoped.unset("TARVELO_DATA_AUTO_UPDATE");
        EXPECT_EQ(data_auto_update_enabled(), expected) << value.value_or("<unset>");
    }
}

// set_data_dir changes the process for good, so each case runs in a child process.
TEST(DataDirDeathTest, SetDataDirCreatesTheDirectoryAndSetsBothVariables) {
    // The threadsafe style runs the child as a fresh copy of the test binary, not as a bare fork
    // of this possibly threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir temp;
    const auto target = temp.path() / "a" / "b";
    // Both TARVELO_DATA_DIR and XDG_DATA_HOME are set first, so the check shows that set_data_dir
    // overrides existing values rather than filling empty ones.
    EXPECT_EXIT(
        {
            ScopedEnv scoped;
            scoped.set("TARVELO_DATA_DIR", "/elsewhere").set("XDG_DATA_HOME", "/xdg");
            const bool set = set_data_dir(target.string()).has_value();
            const bool ok = set && std::filesystem::is_directory(target) && resolve_data_dir() == target &&
                            env::get("TARVELO_ASSET_DIRECTORY") == target.string() &&
                            env::get("TARVELO_DATA_DIR") == target.string();
            // The directory is resolved anew from the environment on every call.
            (void)env::set("TARVELO_ASSET_DIRECTORY", "/other");
            const bool resolved_anew = resolve_data_dir() == "/other";
            // The child's own copy of `temp`: exit skips its destructor.
            std::filesystem::remove_all(temp.path());
            std::exit(ok && resolved_anew ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DataDir, SetDataDirReportsAnUncreatableDirectory) {
    TempDir temp;
    // A regular file where a parent directory is needed makes the directory creation fail, and
    // that failure is reported as an Io error.
    testing::write_text(temp.path() / "file", "x");
    const auto result = set_data_dir((temp.path() / "file" / "sub").string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DataFileError::Kind::Io);
    EXPECT_TRUE(result.error().message().starts_with("I/O error while managing data files: ")) << result.error().message();
    // A name cut short by a NUL is refused too.
    EXPECT_FALSE(set_data_dir(std::string("bad\0name", 8)));
}

// Names outside the managed set get a path in the data directory. The file itself is not fetched
// or created, but the directory is. Case variants and ".bak" copies of managed names count as
// unmanaged.
TEST(DataFile, UnmanagedNamesGiveAPathInTheDataDirectory) {
    TempDir temp;
    ScopedEnv scoped;
    const auto dir = temp.path() / "data";
    scoped.set("TARVELO_ASSET_DIRECTORY", dir.string());
    for (const char* name : {"notes.txt", "FINALS.1980", "finals.1980.bak", ".hidden"}) {
        const auto path = ensure_data_file(name, false, DataRefreshMode::Background);
        ASSERT_TRUE(path) << name;
        EXPECT_EQ(*path, dir / name);
        EXPECT_FALSE(std::filesystem::exists(*path));
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(DataFile, NamesThatLeaveTheDataDirectoryAreRefused) {
    TempDir temp;
    ScopedEnv scoped;
    scoped.set("TARVELO_ASSET_DIRECTORY", temp.path().string());
    // Subpaths such as "sub/file" are refused along with parent, absolute, empty and dot names.
    // Each message quotes the name as given.
    for (const char* name : {"../x", "/etc/passwd", "..", ".", "", "sub/file", "a/../../b"}) {
        const auto path = ensure_data_file(name, false, DataRefreshMode::Background);
        ASSERT_FALSE(path) << name;
        EXPECT_NE(path.error().message().find(std::string("'") + name + "'"), std::string::npos) << path.error().message();
    }
}

TEST(DataFile, ErrorTexts) {
    EXPECT_EQ(DataFileError::io("boom").message(), "I/O error while managing data files: boom");
    // The advice fits the cause.
    using Failure = DataFileError::DownloadFailure;
    // Only the reason and the failure kind vary, so the three checks show how the advice follows
    // the kind.
    const auto download = [](std::string_view reason, Failure failure) {
        return DataFileError::download("finals.1980", "http://h/v1/finals.1980", reason, failure,
                                       "TARVELO_DATA_URL_FINALS_1980")
            .message();
    };
    EXPECT_EQ(download("HTTP status 404", Failure::BadAnswer),
              "Failed to download finals.1980 from http://h/v1/finals.1980: HTTP status 404. Set TARVELO_DATA_URL_BASE "
              "or TARVELO_DATA_URL_FINALS_1980 to a URL that serves this file.");
    EXPECT_EQ(download("Could not resolve host: h", Failure::NoAnswer),
              "Failed to download finals.1980 from http://h/v1/finals.1980: Could not resolve host: h. Check the "
              "network and proxy settings, or set TARVELO_DATA_URL_BASE or TARVELO_DATA_URL_FINALS_1980 to a "
              "reachable mirror.");
    // Only the advice after the reason is compared for the claim case.
    EXPECT_TRUE(download("cannot open the claim file", Failure::Claim)
                    .ends_with(": cannot open the claim file. Check that the data directory is writable, or retry "
                               "once the other download ends."));
    EXPECT_EQ(DataFileError::required_missing("sun.441", "/d/sun.441").message(),
              "Required data file sun.441 is not available at /d/sun.441. Configure TARVELO_ASSET_DIRECTORY or URL "
              "env vars and retry.");
    EXPECT_EQ(DataFileError::preload("eop", "bad").message(), "Failed to preload eop data into memory: bad");
}

}  // namespace
}  // namespace tarvelo::data
