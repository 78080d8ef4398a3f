#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "estimation/filters/shared_memo.hpp"

namespace {

using Memo = tarvelo::estimation::SharedMemo<std::vector<int>>;

TEST(SharedMemo, CopiesCarryTheEntryAndThenStandAlone) {
    Memo original;
    original.set(std::vector{1, 2});
    Memo copy = original;
    copy.set(std::vector{3});
    EXPECT_EQ(*original.get(), (std::vector{1, 2}));
    EXPECT_EQ(*copy.get(), std::vector{3});

    const Memo& same = copy;
    copy = same;  // self-assignment must neither deadlock nor drop the entry
    EXPECT_EQ(*copy.get(), std::vector{3});
    copy = Memo{};  // an empty memo clears
    EXPECT_FALSE(copy.get());

    Memo moved = std::move(original);
    EXPECT_EQ(*moved.get(), (std::vector{1, 2}));
}

// Readers under a shared borrow store concurrently: every read must see one whole stored entry.
TEST(SharedMemo, ConcurrentStoresAndReadsSeeWholeEntries) {
    const Memo memo;
    std::vector<std::jthread> threads;
    std::vector<int> torn(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&memo, &torn, t] {
            for (int i = 0; i < 2000; ++i) {
                memo.set(std::vector<int>(static_cast<std::size_t>(1 + (t + i) % 64), t));
                const auto seen = memo.get();
                if (!seen || seen->empty() || std::ranges::count(*seen, seen->front()) != std::ssize(*seen)) ++torn[t];
            }
        });
    }
    threads.clear();
    EXPECT_EQ(std::ranges::count(torn, 0), 8);
}

}  // namespace
