#pragma once
// A fallible loop over the worker pool: results in input order, or the first failure recorded
// (under a lock), after which the other workers stop taking items.
#include <atomic>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "parallel/pool.hpp"

namespace tarvelo::estimation {

template <typename T, typename Fn>
[[nodiscard]] std::expected<std::vector<T>, std::string> parallel_collect(std::size_t n, Fn&& item) {
    std::vector<std::optional<T>> results(n);
    std::atomic<bool> stop{false};
    std::mutex slot;
    std::optional<std::string> failure;
    parallel::parallel_for(n, [&](std::size_t i) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::expected<T, std::string> r = item(i);
        if (r) {
            results[i] = std::move(*r);
            return;
        }
        const std::lock_guard lock(slot);
        if (!failure) failure = r.error();
        stop.store(true, std::memory_order_relaxed);
    });
    if (failure) return std::unexpected(*failure);
    std::vector<T> out;
    out.reserve(n);
    for (auto& r : results) out.push_back(std::move(*r));
    return out;
}

}  // namespace tarvelo::estimation
