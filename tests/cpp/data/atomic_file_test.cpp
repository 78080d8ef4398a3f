#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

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
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_file_atomically(target, std::string(1 << 20, 'x')));
    EXPECT_EQ(fs::file_size(target), 1u << 20);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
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
    const auto refused = write_file_atomically(temp.path() / "taken", "x");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("Is a directory"), std::string::npos) << refused.error().message();
    fs::create_directory_symlink("taken", temp.path() / "to-taken");
    EXPECT_FALSE(write_file_atomically(temp.path() / "to-taken", "x"));
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"taken", "to-taken"}));
    EXPECT_EQ(names_in(temp.path() / "taken"), std::vector<std::string>{"inside"});
}

// The OS would stop reading the path at the NUL and write "x".
TEST(AtomicFile, RefusesAPathHoldingANul) {
    TempDir temp;
    const auto result = write_file_atomically(temp.path() / std::string("x\0junk", 6), "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("x\\0junk\": the path contains a NUL character"), std::string::npos)
        << result.error().message();
    EXPECT_TRUE(names_in(temp.path()).empty());
}

// A link keeps pointing at the file it named, which is replaced whole; a relative link
// is read from its own folder, and a dangling one creates the file it names.
TEST(AtomicFile, FollowsSymbolicLinksToTheFileTheyName) {
    TempDir temp;
    fs::create_directory(temp.path() / "links");
    testing::write_text(temp.path() / "finals.2000", "old");
    fs::create_symlink("../finals.2000", temp.path() / "links" / "finals");
    fs::create_symlink("finals", temp.path() / "links" / "chained");
    ASSERT_TRUE(write_file_atomically(temp.path() / "links" / "chained", "new"));
    EXPECT_TRUE(fs::is_symlink(temp.path() / "links" / "finals"));
    EXPECT_TRUE(fs::is_symlink(temp.path() / "links" / "chained"));
    EXPECT_EQ(testing::read_text(temp.path() / "finals.2000"), "new");

    fs::create_symlink("created.oem", temp.path() / "dangling");
    ASSERT_TRUE(write_file_atomically(temp.path() / "dangling", "made"));
    EXPECT_TRUE(fs::is_symlink(temp.path() / "dangling"));
    EXPECT_EQ(testing::read_text(temp.path() / "created.oem"), "made");
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"created.oem", "dangling", "finals.2000", "links"}));

    fs::create_symlink("loop-b", temp.path() / "loop-a");
    fs::create_symlink("loop-a", temp.path() / "loop-b");
    const auto loop = write_file_atomically(temp.path() / "loop-a", "x");
    ASSERT_FALSE(loop);
    EXPECT_NE(loop.error().message().find("Too many levels of symbolic links"), std::string::npos);
}

// A FIFO (as /dev/stdout may be) is written in place and stays a FIFO. The bytes exceed
// the pipe's buffer, so the write goes on only while a reader drains it.
TEST(AtomicFile, WritesAFifoInPlace) {
    TempDir temp;
    const auto fifo = temp.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing too, so that neither open blocks and the reader sees the end
    // of the data only once this end closes (also when the write never reaches the FIFO).
    const int keep = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    ASSERT_GE(reader, 0);
    std::string received;
    std::thread drain([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    });
    const std::string bytes(1 << 20, 'f');
    const auto result = write_file_atomically(fifo, bytes);
    ::close(keep);
    drain.join();
    ::close(reader);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"pipe"});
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
