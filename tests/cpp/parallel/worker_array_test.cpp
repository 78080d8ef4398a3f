#include "parallel/worker_array.hpp"

#include <array>
#include <atomic>
#include <expected>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace tarvelo::parallel;

// Sizes below and above the paged storage, not dividing a page, mixing values and owned
// failures: each lands at its index; moving hands the values over.
TEST(WorkerArray, BuildKeepsInputOrder) {
    using Value = std::expected<std::array<double, 5>, std::string>;
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{100'003}}) {
        auto out = WorkerArray<Value>::build(
            n,
            [](std::size_t i) -> Value {
                if (i % 7 == 3) return std::unexpected("failure of a long enough text at " + std::to_string(i));
                return std::array<double, 5>{double(i), 0, 0, 0, -double(i)};
            },
            64);
        ASSERT_EQ(out.size(), n);
        EXPECT_EQ(out.empty(), n == 0);
        std::size_t i = 0;
        for (const auto& v : out) {
            if (i % 7 == 3) {
                ASSERT_EQ(v.error(), "failure of a long enough text at " + std::to_string(i));
            } else {
                ASSERT_EQ((*v)[0], double(i));
                ASSERT_EQ((*v)[4], -double(i));
            }
            ++i;
        }
        ASSERT_EQ(i, n);
        const WorkerArray<Value> moved = std::move(out);
        EXPECT_EQ(moved.size(), n);
        EXPECT_TRUE(out.empty());
    }
}

// A throwing call: every value built before it is destroyed exactly once, and the exception
// reaches the caller; released arrays destroy all their values.
TEST(WorkerArray, FailureDestroysWhatWasBuilt) {
    static std::atomic<long> alive{0};
    struct Counted {
        explicit Counted(std::size_t i) : text(std::to_string(i)) { ++alive; }
        Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++alive; }
        ~Counted() { --alive; }
        std::string text;
    };
    EXPECT_THROW((void)WorkerArray<Counted>::build(
                     200'000,
                     [](std::size_t i) {
                         if (i == 150'001) throw std::runtime_error("stop");
                         return Counted(i);
                     },
                     16),
                 std::runtime_error);
    EXPECT_EQ(alive.load(), 0);
    {
        const auto out = WorkerArray<Counted>::build(200'000, [](std::size_t i) { return Counted(i); });
        EXPECT_EQ(alive.load(), 200'000);
        EXPECT_EQ(out[123'456].text, "123456");
    }
    EXPECT_EQ(alive.load(), 0);
}

}  // namespace
