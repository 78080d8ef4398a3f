// Each test runs in its own process under ctest, so every test sees a fresh pool.
#include "parallel/pool.hpp"

#include <array>
#include <atomic>
#include <expected>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../support/forked_child.hpp"

namespace {

using namespace tarvelo::parallel;

TEST(Pool, MapKeepsInputOrder) {
    const auto out = parallel_map<std::size_t>(10000, [](std::size_t i) { return i * i; });
    ASSERT_EQ(out.size(), 10000u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i * i);
}

// Results of several MiB, whose storage the workers fault in first, of a size that does not
// divide a page, mixing values and owned failures: each lands at its index.
TEST(Pool, LargeMapKeepsInputOrder) {
    using Value = std::expected<std::array<double, 5>, std::string>;
    constexpr std::size_t n = 100'003;
    const auto out = parallel_map<Value>(n, [](std::size_t i) -> Value {
        if (i % 7 == 3) return std::unexpected("failure of a long enough text at " + std::to_string(i));
        return std::array<double, 5>{double(i), 0, 0, 0, -double(i)};
    });
    ASSERT_EQ(out.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 7 == 3) {
            ASSERT_FALSE(out[i].has_value()) << i;
            ASSERT_EQ(out[i].error(), "failure of a long enough text at " + std::to_string(i));
        } else {
            ASSERT_TRUE(out[i].has_value()) << i;
            ASSERT_EQ((*out[i])[0], double(i));
            ASSERT_EQ((*out[i])[4], -double(i));
        }
    }
}

TEST(Pool, SizeIsFixedOnceCreated) {
    ASSERT_TRUE(set_thread_count(3).has_value());
    EXPECT_EQ(get_thread_count(), 3u);
    const auto again = set_thread_count(4);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "The global thread pool has already been initialized.");
}

TEST(Pool, FirstParallelLoopCreatesTheDefaultPool) {
    std::atomic<int> sum{0};
    parallel_for(100, [&](std::size_t) { sum.fetch_add(1); });
    EXPECT_EQ(sum.load(), 100);
    EXPECT_EQ(get_thread_count(), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_FALSE(set_thread_count(2).has_value());
}

TEST(Pool, ZeroMeansOnePerLogicalProcessor) {
    ASSERT_TRUE(set_thread_count(0).has_value());
    EXPECT_EQ(get_thread_count(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(Pool, WorkersCannotCreateThePool) {
    std::atomic<bool> refused{false};
    parallel_for(4, [&](std::size_t) {
        const auto r = set_thread_count(2);
        if (!r && r.error() == "The current thread is already part of another thread pool.") refused = true;
    });
    EXPECT_TRUE(refused.load());
}

// A child forked while every slot of the pool is taken (its workers and the thread that
// started the loop are inside items) runs its own loops all the same, of every kind; handed to
// the pool, its loop would wait for ever on workers the fork did not copy.
TEST(Pool, ForkedChildRunsItsLoopsWhileTheParentsPoolIsBusy) {
    EXPECT_TRUE(tarvelo::test::child_succeeds_while_pool_busy(
        [] {
            const auto squares = parallel_map<std::size_t>(1000, [](std::size_t i) { return i * i; });
            std::atomic<int> both{0};
            parallel_invoke([&] { both += 1; }, [&] { both += 2; });
            std::atomic<std::size_t> isolated{0};
            parallel_for_isolated(1000, [&](std::size_t i) { isolated += i; });
            return squares.size() == 1000 && squares[999] == 999 * 999 && both == 3 && isolated == 999 * 1000 / 2;
        },
        20))
        << "the child's loop hung or failed";
}

}  // namespace
