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

// True in a process forked from one whose pool had started. Its workers did not survive the
// fork, yet the scheduler's state says they did (some mid-task or holding its locks), so a
// loop handed to it may wait for ever: such a process runs its loops on the calling thread.
[[nodiscard]] bool pool_inherited_through_fork() noexcept;

namespace detail {
// Marks the current thread as running pool work for the lifetime of the object.
struct InPool {
    InPool() noexcept;
    ~InPool();
    InPool(const InPool&) = delete;
    InPool& operator=(const InPool&) = delete;
};
}  // namespace detail

// Calls body(i) for every i in [0, n) on the pool. In a cancelled long call the remaining
// items are skipped (a Cancelled thrown by an item skips the rest of it), and the outermost loop
// then throws Cancelled on the calling thread, so a cancelled loop never returns normally.
template <typename Body>
void parallel_for(std::size_t n, Body&& body, std::size_t grain = 1) {
    if (n == 0) return;
    LongCall* const call = current_long_call();
    const bool outermost = call != nullptr && !in_worker();
    if (outermost) call->begin_pass(n);
    const auto run = [&](const tbb::blocked_range<std::size_t>& r) {
        detail::InPool in_pool;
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
    if (pool_inherited_through_fork()) {
        run(tbb::blocked_range<std::size_t>(0, n, grain));
    } else {
        arena().execute([&] { tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain), run); });
    }
    if (outermost && call->cancelled()) throw Cancelled{};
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
