/*
 * Checks that reading a file and checking it accept only regular files within a byte limit, and
 * give the same reason for each refusal. The cases are an oversized file, a sparse 4 GiB file, a
 * directory, a device, a FIFO, a missing path and a path containing a NUL byte.
 */
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "common/regular_file.hpp"

namespace tarvelo::files {
namespace {

TEST(RegularFile, ReadsOnlyBoundedRegularFiles) {
    const auto dir = test::fresh_directory("regular-file");
    const std::string file = (dir / "table.txt").string();
    std::ofstream(file) << "0123456789";
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = (dir / "sparse").string();
    std::ofstream{sparse};
    // The limit must be judged by the file's reported size, not its allocated blocks, so this
    // sparse file must still be refused.
    std::filesystem::resize_file(sparse, std::uintmax_t{4} << 30);  // 4 GiB of zeros, no blocks on disk

    // A file exactly at the limit is accepted, since 10 bytes with a limit of 10 passes.
    EXPECT_EQ(read_regular_file(file, 10).value(), "0123456789");
    EXPECT_TRUE(check_regular_file(file, 10));
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {file, "the file is larger than the limit of 9 bytes"},
        {sparse, "the file is larger than the limit of 9 bytes"},
        {dir.string(), "Is a directory (os error 21)"},
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},  // opened without waiting for a writer
        {(dir / "missing").string(), "No such file or directory (os error 2)"},
        {file + std::string(1, '\0') + "x", "the path contains a NUL byte"},
    };
    for (const Case& c : cases) {
        // shown_path escapes the NUL, as checked below, so the path in a failure message stays
        // readable.
        EXPECT_EQ(read_regular_file(c.path, 9).error(), c.reason) << shown_path(c.path);
        EXPECT_EQ(check_regular_file(c.path, 9).error(), c.reason) << shown_path(c.path);
    }
    EXPECT_EQ(shown_path(std::string("a\0b", 3)), "a\\0b");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvelo::files
