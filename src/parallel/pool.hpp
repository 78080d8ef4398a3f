#pragma once
// The process-wide work-stealing worker pool. It is created once, on the first
// parallel loop, get_thread_count() or set_thread_count(); it is never resized
// or destroyed. Loops deliver results in input order. A loop that serves a long
// call (long_call.hpp) checks its cancellation between work items and counts its
// items as the call's progress.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "parallel/long_call.hpp"

namespace tarvelo::parallel {

inline constexpr std::size_t max_thread_count = 65535;

// Creates the pool with `count` workers (0: one per logical processor, above
// 65,535: 65,535). Fails once the pool exists or its creation was attempted,
// or when called from a worker of the pool.
[[nodiscard]] std::expected<void, std::string> set_thread_count(std::uint64_t count);

// The worker count, creating the pool with defaults when absent.
[[nodiscard]] std::size_t get_thread_count();

// The worker count when the pool exists; never creates it.
[[nodiscard]] std::optional<std::size_t> existing_thread_count() noexcept;

// True on a thread that runs inside the pool.
[[nodiscard]] bool in_worker() noexcept;

// The pool's arena, created with defaults on first use.
[[nodiscard]] tbb::task_arena& arena();

// True in a process forked from one whose pool (or a private arena) had started. Its workers
// did not survive the fork, yet the scheduler's state says they did (some mid-task or holding
// its locks), so a loop handed to it may wait for ever: such a process runs its loops on the
// calling thread.
[[nodiscard]] bool pool_inherited_through_fork() noexcept;

namespace detail {
// Marks the current thread as running pool work for the lifetime of the object.
struct InPool {
    InPool() noexcept;
    ~InPool();
    InPool(const InPool&) = delete;
    InPool& operator=(const InPool&) = delete;
};

// Marks that the scheduler's workers may run from now on, so that a process forked later knows
// that they did not survive the fork; called before any loop is handed to the scheduler.
void scheduler_starting();

// Calls body(i) for every i in [0, n), handing the whole range to `launch` unless the process
// was forked after the scheduler started (then the calling thread runs it). In a cancelled long
// call the remaining items are skipped (a Cancelled thrown by an item skips the rest of it), and
// the outermost loop then throws Cancelled on the calling thread, so a cancelled loop never
// returns normally.
template <typename Body, typename Launch>
void run_loop(std::size_t n, Body& body, std::size_t grain, Launch&& launch) {
    if (n == 0) return;
    LongCall* const call = current_long_call();
    const bool outermost = call != nullptr && !in_worker();
    if (outermost) call->begin_pass(n);
    const auto run = [&](const tbb::blocked_range<std::size_t>& r) {
        InPool in_pool;
        LongCallScope serving(call);
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            if (call && call->cancelled()) return;
            try {
                body(i);
            } catch (const Cancelled&) {
                return;
            }
            if (outermost) call->item_done();
        }
    };
    const tbb::blocked_range<std::size_t> all(0, n, grain);
    if (pool_inherited_through_fork()) {
        run(all);
    } else {
        launch(all, run);
    }
    if (outermost && call->cancelled()) throw Cancelled{};
}
}  // namespace detail

// Calls body(i) for every i in [0, n) on the pool, cancellable as detail::run_loop says.
template <typename Body>
void parallel_for(std::size_t n, Body&& body, std::size_t grain = 1) {
    detail::run_loop(n, body, grain, [](const auto& all, const auto& run) {
        arena().execute([&] { tbb::parallel_for(all, run); });
    });
}

// Runs f and g at once on the pool (one after the other in a forked child).
template <typename F, typename G>
void parallel_invoke(F&& f, G&& g) {
    parallel_for(2, [&](std::size_t i) { i == 0 ? f() : g(); });
}

// parallel_for on a private arena of the default worker count, entered from a thread of its
// own that the call joins: its items never queue behind, or wait for, work of the process-wide
// pool that the caller may be part of. On the process-wide pool when no thread can be started.
template <typename Body>
void parallel_for_isolated(std::size_t n, Body&& body, std::size_t grain = 1) {
    detail::run_loop(n, body, grain, [](const auto& all, const auto& run) {
        detail::scheduler_starting();
        try {
            tbb::task_arena own;
            std::jthread entry([&] { own.execute([&] { tbb::parallel_for(all, run); }); });
        } catch (const std::system_error&) {
            arena().execute([&] { tbb::parallel_for(all, run); });
        }
    });
}

namespace detail {
// An empty vector with room for n values whose pages the workers have faulted in, so that the
// kernel's zeroing of a large fresh allocation is not done on the calling thread. The volatile
// byte stores touch raw storage only; the vector then constructs its elements as usual.
template <typename T>
[[nodiscard]] std::vector<T> reserved_on_workers(std::size_t n) {
    std::vector<T> out;
    out.reserve(n);
    constexpr std::size_t page = 4096;
    const std::size_t bytes = n * sizeof(T);
    if (bytes < (std::size_t{1} << 20)) return out;
    auto* const storage = reinterpret_cast<volatile unsigned char*>(out.data());
    parallel_for((bytes + page - 1) / page, [&](std::size_t k) { storage[k * page] = 0; }, 64);
    return out;
}
}  // namespace detail

// Maps every index to a value on the pool; results are in input order.
template <typename Result, typename Fn>
[[nodiscard]] std::vector<Result> parallel_map(std::size_t n, Fn&& fn, std::size_t grain = 1) {
    auto out = detail::reserved_on_workers<Result>(n);
    out.resize(n);
    parallel_for(n, [&](std::size_t i) { out[i] = fn(i); }, grain);
    return out;
}

}  // namespace tarvelo::parallel
