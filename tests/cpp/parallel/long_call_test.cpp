// A long call's cancellation and progress as the pool's loops serve them. Each test runs in its
// own process under ctest.
#include "parallel/long_call.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace {

using namespace tarvelo;
using namespace tarvelo::parallel;

TEST(LongCall, CancellationStopsLoopsBetweenItemsAndThrowsOnTheCaller) {
    LongCall call("test", 1e6);
    const LongCallScope serving(&call);
    constexpr std::size_t n = 100'000;
    std::atomic<std::size_t> started{0};
    std::atomic<std::size_t> nested_after{0};
    EXPECT_THROW(parallel_for(n,
                              [&](std::size_t i) {
                                  if (started.fetch_add(1) == 100) call.cancel();
                                  // A nested loop of a cancelled call runs none of its items.
                                  if (call.cancelled())
                                      parallel_for(8, [&](std::size_t) { nested_after.fetch_add(1); });
                                  (void)i;
                              }),
                 Cancelled);
    EXPECT_LT(started.load(), n);
    EXPECT_EQ(nested_after.load(), 0u);
    // A serial checkpoint of the cancelled call throws too.
    EXPECT_THROW(checkpoint(0.5), Cancelled);
}

TEST(LongCall, ACancelledItemSkipsTheRestOfItsWorkOnly) {
    LongCall call("test", 1e6);
    const LongCallScope serving(&call);
    std::atomic<int> after_checkpoint{0};
    EXPECT_THROW(parallel_for(64,
                              [&](std::size_t i) {
                                  if (i == 0) call.cancel();
                                  checkpoint();
                                  after_checkpoint.fetch_add(1);
                              }),
                 Cancelled);
    EXPECT_LE(after_checkpoint.load(), 63);
}

TEST(LongCall, OutsideALongCallNothingIsCheckedOrReported) {
    checkpoint();
    checkpoint(0.5);
    std::atomic<int> ran{0};
    parallel_for(100, [&](std::size_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 100);
}

std::mutex records_mutex;
std::vector<std::string> records;

// Keeps the info records of the long calls (their messages start with the label).
void record_progress() {
    log::install_sink([](const log::Record& r) {
        if (r.level != log::Level::Info || r.message.rfind("Constellation.", 0) != 0) return;
        const std::lock_guard lock(records_mutex);
        records.emplace_back(r.message);
    });
    log::set_max_level(log::LevelFilter::Info);
}

TEST(LongCall, ProgressIsReportedAtInfoWhileTheLoopRuns) {
    record_progress();
    LongCall call("Constellation.test", 0.05);
    const LongCallScope serving(&call);
    parallel_for(40, [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    const std::lock_guard lock(records_mutex);
    ASSERT_FALSE(records.empty());
    // "Constellation.test: 45.0% done, 0.212s elapsed, about 0.259s remaining"
    const std::string& first = records.front();
    EXPECT_EQ(first.rfind("Constellation.test: ", 0), 0u) << first;
    EXPECT_NE(first.find("remaining"), std::string::npos) << first;
    EXPECT_NE(first.find("% done, "), std::string::npos) << first;
    EXPECT_NE(first.find("s elapsed"), std::string::npos) << first;
    // Records come about once an interval, not once an item.
    EXPECT_LT(records.size(), 40u);
}

TEST(LongCall, ProgressOfACallOfSeveralPassesNeverGoesBack) {
    record_progress();
    LongCall call("Constellation.stages", 0.02);
    const LongCallScope serving(&call);
    // A cache pass, a pair pass, then a serial refinement: each restarts its own count.
    for (int stage = 0; stage < 2; ++stage)
        parallel_for(8, [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    for (int k = 0; k < 10; ++k) {
        checkpoint(k / 10.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    const std::lock_guard lock(records_mutex);
    ASSERT_GE(records.size(), 3u);
    double previous = 0.0;
    for (const auto& m : records) {
        const double percent = std::stod(m.substr(m.find(": ") + 2));
        EXPECT_GE(percent, previous) << m;
        EXPECT_LT(percent, 100.0) << m;
        previous = percent;
    }
}

}  // namespace
