// Available memory and the reusable page regions of large results.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace tarvelo::memory
