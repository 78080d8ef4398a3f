// Each test runs in its own process under ctest, so every test sees a fresh pool.
#include "parallel/first_failure.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using tarvelo::parallel::parallel_map_all_or_nothing;
using tarvelo::parallel::set_thread_count;

// A value type without a default constructor, as observations are built.
struct Built {
    explicit Built(std::size_t i) : index(std::make_unique<std::size_t>(i)) {}
    std::unique_ptr<std::size_t> index;
};

TEST(FirstFailure, EveryItemInInputOrder) {
    const auto out = parallel_map_all_or_nothing<Built, std::string>(
        5000, [](std::size_t i) -> std::expected<Built, std::string> { return Built(i); });
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 5000u);
    for (std::size_t i = 0; i < out->size(); ++i) ASSERT_EQ(*(*out)[i].index, i);
}

// Several failing items: one of their errors comes back and nothing converted does; the items
// after the first failure are mostly not even tried.
TEST(FirstFailure, AFailureStopsTheLoopAndDropsTheResults) {
    constexpr std::size_t n = 200'000;
    std::atomic<std::size_t> tried{0};
    const auto out = parallel_map_all_or_nothing<Built, std::string>(
        n, [&](std::size_t i) -> std::expected<Built, std::string> {
            ++tried;
            if (i % 1000 == 17) return std::unexpected("row " + std::to_string(i));
            return Built(i);
        });
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(out.error().starts_with("row ")) << out.error();
    EXPECT_EQ(std::stoul(out.error().substr(4)) % 1000, 17u);
    EXPECT_LT(tried.load(), n);
}

TEST(FirstFailure, OneWorkerReportsTheLowestFailingItem) {
    ASSERT_TRUE(set_thread_count(1).has_value());
    const auto out = parallel_map_all_or_nothing<int, std::string>(
        1000, [](std::size_t i) -> std::expected<int, std::string> {
            if (i == 700 || i == 300 || i == 900) return std::unexpected(std::to_string(i));
            return static_cast<int>(i);
        });
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "300");
}

}  // namespace
