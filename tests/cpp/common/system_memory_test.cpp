// Available memory and the reusable page regions of large results.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "common/system_memory.hpp"

namespace tarvelo::memory {
namespace {

TEST(SystemMemory, AvailableMemoryIsReported) {
    const auto available = available_bytes();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
}

TEST(SystemMemory, ReleasedPagesServeTheNextRequestOfAtMostTheirSize) {
    EXPECT_EQ(allocate_pages(0).pointer, nullptr);
    const std::size_t bytes = 3 << 20;
    const Pages first = allocate_pages(bytes);
    ASSERT_NE(first.pointer, nullptr);
    ASSERT_GE(first.bytes, bytes);
    std::memset(first.pointer, 1, bytes);
    release_pages(first);
    const Pages smaller = allocate_pages(bytes / 2);
    EXPECT_EQ(smaller.pointer, first.pointer);
    EXPECT_EQ(smaller.bytes, first.bytes);
    std::memset(smaller.pointer, 2, smaller.bytes);  // writable in full
    const Pages other = allocate_pages(bytes);       // the kept region is taken: a new one
    ASSERT_NE(other.pointer, nullptr);
    EXPECT_NE(other.pointer, smaller.pointer);
    release_pages(smaller);
    release_pages(other);
}

TEST(SystemMemory, ARegionLeftLongEnoughToBeMarkedReclaimableIsStillReused) {
    const std::size_t bytes = 5 << 20;  // a size no other test uses
    const Pages first = allocate_pages(bytes);
    ASSERT_NE(first.pointer, nullptr);
    std::memset(first.pointer, 1, bytes);
    release_pages(first);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the time it is kept as it is
    const Pages again = allocate_pages(bytes);
    EXPECT_EQ(again.pointer, first.pointer);
    std::memset(again.pointer, 2, again.bytes);
    EXPECT_EQ(static_cast<const unsigned char*>(again.pointer)[again.bytes - 1], 2);
    release_pages(again);
}

// Runs `body` in a forked child; true when it exits with status 0 within 20 seconds
// (an inherited held lock would hang it: the alarm ends it then).
template <typename Body>
bool in_child(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SystemMemory, ForkedChildrenAllocateAndReleaseWhileTheParentIsBusyWithTheSameRegions) {
    std::atomic<bool> stop{false};
    std::thread busy([&] {  // holds the regions' lock often, so that some forks happen while it does
        while (!stop) release_pages(allocate_pages(std::size_t{1} << 20));
    });
    bool all = true;
    for (int i = 0; i < 20 && all; ++i) {
        all = in_child([] {
            const Pages pages = allocate_pages(std::size_t{2} << 20);
            release_pages(pages);
            return pages.pointer != nullptr;
        });
    }
    stop = true;
    busy.join();
    EXPECT_TRUE(all);

    const std::size_t bytes = 6 << 20;
    const Pages kept = allocate_pages(bytes);
    ASSERT_NE(kept.pointer, nullptr);
    release_pages(kept);
    EXPECT_TRUE(in_child([&] {
        const Pages again = allocate_pages(bytes);
        release_pages(again);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the child's own cooler marks it
        const Pages last = allocate_pages(bytes);
        std::memset(last.pointer, 3, last.bytes);
        return again.pointer == kept.pointer && last.pointer == kept.pointer;
    }));
}

}  // namespace
}  // namespace tarvelo::memory
