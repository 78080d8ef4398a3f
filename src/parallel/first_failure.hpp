#pragma once
// An all-or-nothing parallel map: every item converts, or the call fails with one item's error.
#include <atomic>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "parallel/pool.hpp"

namespace tarvelo::parallel {

// Maps every index through fn (returning std::expected<T, E>) on the pool, results in input
// order. The first failure recorded stops the loop: workers take no further items, everything
// converted is dropped and that failure is returned. With one worker it is the lowest failing
// index; with several, which of the failing items is reported is not fixed.
template <typename T, typename E, typename Fn>
[[nodiscard]] std::expected<std::vector<T>, E> parallel_map_all_or_nothing(std::size_t n, Fn&& fn) {
    std::vector<std::optional<T>> slots(n);
    std::atomic<bool> stop{false};
    // One slot for the failure; the first to store keeps it. A blocking lock, not try_lock: a
    // try_lock may fail spuriously, which could leave a failed loop with no failure stored.
    std::mutex failure_lock;
    std::optional<E> failure;
    parallel_for(n, [&](std::size_t i) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::expected<T, E> result = fn(i);
        if (result) {
            slots[i].emplace(std::move(*result));
            return;
        }
        const std::lock_guard lock(failure_lock);
        if (!failure) failure.emplace(std::move(result.error()));
        stop.store(true, std::memory_order_relaxed);
    });
    if (failure) return std::unexpected(std::move(*failure));
    std::vector<T> out;
    out.reserve(n);
    for (auto& slot : slots) out.push_back(std::move(*slot));
    return out;
}

}  // namespace tarvelo::parallel
