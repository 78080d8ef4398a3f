#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "atomic_file/atomic_file.hpp"
#include "support.hpp"

namespace tarvelo::atomic_file {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// The id of a process that has already exited.
pid_t dead_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(AtomicFile, WritesAndReplacesWholeFiles) {
    TempDir temp;
    const auto target = temp.path() / "finals.2000";
    ASSERT_TRUE(write_file_atomically(target, "first"));
    EXPECT_EQ(testing::read_text(target), "first");
    ASSERT_TRUE(write_file_atomically(target, std::string(1 << 20, 'x')));
    EXPECT_EQ(fs::file_size(target), 1u << 20);
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"finals.2000"});  // no temporary file left
}

TEST(AtomicFile, ReportsFailuresWithThePath) {
    TempDir temp;
    const auto result = write_file_atomically(temp.path() / "missing-dir" / "f", "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("missing-dir"), std::string::npos) << result.error().message();
    EXPECT_NE(result.error().message().find("No such file or directory"), std::string::npos);
    // A directory in the way of the rename.
    fs::create_directory(temp.path() / "taken");
    testing::write_text(temp.path() / "taken" / "inside", "x");
    EXPECT_FALSE(write_file_atomically(temp.path() / "taken", "x"));
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"taken"});
}

TEST(AtomicFile, SweepsOnlyOrphanedTemporaryFiles) {
    TempDir temp;
    const auto dir = temp.path();
    const std::string orphan = fmt::format(".finals.1980.tmp-{}-0123456789abcdef", dead_pid());
    const std::string live = fmt::format(".finals.1980.tmp-{}-0123456789abcdef", ::getppid());
    const std::string old_live = fmt::format(".sun.441.tmp-{}-fedcba9876543210", ::getppid());
    const std::string own = temp_file_name(dir / "tai-utc.dat");
    const std::vector<std::string> unrelated = {"finals.1980", ".finals.1980.lock", ".x.tmp-12-short",
                                                ".y.tmp-abc-0123456789abcdef", "z.tmp-1-0123456789abcdef"};
    for (const auto& name : unrelated) testing::write_text(dir / name, "keep");
    for (const auto& name : {orphan, live, old_live, own}) testing::write_text(dir / name, "partial");
    testing::make_older(dir / old_live, std::chrono::hours(2));
    for (const auto& name : unrelated) testing::make_older(dir / name, std::chrono::hours(2));

    ASSERT_TRUE(write_file_atomically(dir / "tai-utc.dat", "new"));
    auto expected = unrelated;
    expected.insert(expected.end(), {live, own, "tai-utc.dat"});
    std::ranges::sort(expected);
    EXPECT_EQ(names_in(dir), expected);
}

TEST(AtomicFile, TempFileNamesAreFreshAndRecognisable) {
    const std::string a = temp_file_name("/d/finals.1980");
    const std::string b = temp_file_name("/d/finals.1980");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.starts_with(fmt::format(".finals.1980.tmp-{}-", ::getpid()))) << a;
}

}  // namespace
}  // namespace tarvelo::atomic_file
