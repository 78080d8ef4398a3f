// Available memory and the reusable page regions of large results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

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

}  // namespace
}  // namespace tarvelo::memory
