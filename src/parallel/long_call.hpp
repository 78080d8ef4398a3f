#pragma once
// A long call that its caller watches and may stop: a cancellation flag that the pool's loops
// check between work items, and progress records at info (fraction done, elapsed, expected
// remaining) about every few seconds. A call of several passes (screening's caching, then its
// pair scan) reports one fraction that never goes back: each pass fills the part of the call
// not yet reported done, and the remaining time is that of the current pass. The caller
// installs the call on the thread that runs it; loops started there, and loops nested in their
// items, serve it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace tarvelo::parallel {

// Thrown on the calling thread by a loop or checkpoint of a cancelled call. It unwinds the call
// before anything replaces the caller's data, which is only written once the work is done.
struct Cancelled : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return "the call was cancelled"; }
};

class LongCall {
public:
    // `label` names the call in its progress records; records come every `progress_interval`
    // seconds of work (progress_interval_from_environment() by default).
    explicit LongCall(std::string label, double progress_interval);
    explicit LongCall(std::string label);
    LongCall(const LongCall&) = delete;
    LongCall& operator=(const LongCall&) = delete;

    // Any thread may cancel; loops stop at their next work item.
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

    // A pass of `total` items begins: progress is reported as the fraction of it done.
    void begin_pass(std::size_t total) noexcept;
    // One item of the pass is done; logs progress when due.
    void item_done();
    // A serial pass has reached `fraction` (0 to 1) of its work; logs progress when due.
    void reached(double fraction);

private:
    // The current pass starts: its share of the call and the clock of its estimate.
    void start_pass() noexcept;
    void report(double fraction);

    using Clock = std::chrono::steady_clock;
    std::string label_;
    std::int64_t interval_ns_;
    Clock::time_point started_ = Clock::now();
    std::atomic<bool> cancelled_{false};
    std::atomic<std::size_t> total_{0}, done_{0};
    std::atomic<std::int64_t> pass_started_ns_{0};
    std::atomic<std::int64_t> last_report_ns_{0};
    // The call's fraction when the current pass began, and the largest fraction reported.
    std::atomic<double> pass_base_{0.0}, reported_{0.0};
};

// The interval of progress records in seconds: TARVELO_PROGRESS_INTERVAL when it holds a
// positive number, else 5.
[[nodiscard]] double progress_interval_from_environment();

// The long call the current thread serves, or null.
[[nodiscard]] LongCall* current_long_call() noexcept;

// Makes `call` (may be null) the current thread's long call for the object's lifetime.
class LongCallScope {
public:
    explicit LongCallScope(LongCall* call) noexcept;
    ~LongCallScope();
    LongCallScope(const LongCallScope&) = delete;
    LongCallScope& operator=(const LongCallScope&) = delete;

private:
    LongCall* previous_;
};

// For serial loops of a long call: throws Cancelled once the call is cancelled and, given the
// fraction of the loop done, reports progress. Does nothing outside a long call.
void checkpoint();
void checkpoint(double fraction);

}  // namespace tarvelo::parallel
