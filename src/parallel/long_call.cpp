/*
 * Tracks the cancellation and progress of one long call. LongCallScope installs a LongCall in a
 * thread-local slot, and checkpoint reads that slot either to throw Cancelled or to forward a
 * fraction to reached. Counted passes use begin_pass and item_done. Every progress path ends in
 * report, which rate-limits records with a compare-exchange on the last report time and maps each
 * pass's fraction onto the share of the call not yet reported.
 */
#include "parallel/long_call.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/log.hpp"

namespace tarvelo::parallel {

namespace {

// Kept per thread, so each thread sees only the call that its own scopes installed.
thread_local LongCall* current = nullptr;

constexpr double DEFAULT_PROGRESS_INTERVAL_SECONDS = 5.0;

}  // namespace

double progress_interval_from_environment() {
    if (const char* text = std::getenv("TARVELO_PROGRESS_INTERVAL")) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // Accepts only text that parses entirely as a number in (0, 1e9): "2.5" gives 2.5, while
        // "2.5s", "0" or "abc" fall back to the default. The upper bound keeps interval_ns_ inside
        // int64.
        if (end != text && *end == '\0' && value > 0.0 && value < 1e9) return value;
    }
    return DEFAULT_PROGRESS_INTERVAL_SECONDS;
}

LongCall::LongCall(std::string label, double progress_interval)
    : label_(std::move(label)), interval_ns_(static_cast<std::int64_t>(progress_interval * 1e9)) {}

LongCall::LongCall(std::string label) : LongCall(std::move(label), progress_interval_from_environment()) {}

void LongCall::start_pass() noexcept {
    // Freezes the call's fraction so far as the base of the new pass and restarts the clock behind
    // the remaining-time estimate.
    pass_base_.store(reported_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    pass_started_ns_.store((Clock::now() - started_).count(), std::memory_order_relaxed);
}

void LongCall::begin_pass(std::size_t total) noexcept {
    done_.store(0, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    start_pass();
}

void LongCall::item_done() {
    const std::size_t done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::size_t total = total_.load(std::memory_order_relaxed);
    if (total > 0) report(static_cast<double>(done) / static_cast<double>(total));
}

void LongCall::reached(double fraction) {
    // A serial pass is one pass of its own: its first report starts the clock of the estimate.
    if (total_.exchange(0, std::memory_order_relaxed) != 0 || fraction <= 0.0) start_pass();
    report(fraction);
}

void LongCall::report(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // A finished pass is not reported: a later pass may follow, and the call's end is its return.
    if (fraction >= 1.0) return;
    const std::int64_t now = (Clock::now() - started_).count();
    std::int64_t last = last_report_ns_.load(std::memory_order_relaxed);
    // last_report_ns_ starts at 0, so nothing is logged before one interval has elapsed.
    if (now - last < interval_ns_) return;
    // One reporter per interval among the workers.
    if (!last_report_ns_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    const double elapsed = static_cast<double>(now) * 1e-9;
    const double in_pass = static_cast<double>(now - pass_started_ns_.load(std::memory_order_relaxed)) * 1e-9;
    const double base = pass_base_.load(std::memory_order_relaxed);
    // With base 0.4 and fraction 0.5 this gives 0.4 + 0.6·0.5 = 0.7; taking the max with reported_
    // keeps the figure from going back.
    const double done = std::max(base + (1.0 - base) * fraction, reported_.load(std::memory_order_relaxed));
    reported_.store(done, std::memory_order_relaxed);
    if (fraction > 0.0) {
        TARVELO_INFO("tarvelo::parallel", "{}: {:.1f}% done, {:.3f}s elapsed, about {:.3f}s remaining", label_,
                     100.0 * done, elapsed, in_pass * (1.0 - fraction) / fraction);
    } else {
        TARVELO_INFO("tarvelo::parallel", "{}: {:.1f}% done, {:.3f}s elapsed", label_, 100.0 * done, elapsed);
    }
}

LongCall* current_long_call() noexcept { return current; }

// Saves the previous call, so scopes nest and the destructor restores it.
LongCallScope::LongCallScope(LongCall* call) noexcept : previous_(std::exchange(current, call)) {}
LongCallScope::~LongCallScope() { current = previous_; }

void checkpoint() {
    if (current && current->cancelled()) throw Cancelled{};
}

void checkpoint(double fraction) {
    if (!current) return;
    if (current->cancelled()) throw Cancelled{};
    current->reached(fraction);
}

}  // namespace tarvelo::parallel
