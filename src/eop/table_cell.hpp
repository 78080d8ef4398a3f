#pragma once
// A process-wide table loaded once on first use. The loader runs under the
// cell's own lock; a failed load is returned and tried again by the next call.
// Once published the table is immutable and never replaced, so readers take
// neither a lock nor a reference: one acquire load of a pointer.
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>

#include "time/eop_error.hpp"

namespace tarvelo::eop {

template <typename T>
class TableCell {
public:
    using Result = std::expected<std::shared_ptr<const T>, EopError>;

    // The published table, or null before the first successful load.
    [[nodiscard]] const T* loaded() const noexcept { return fast_.load(std::memory_order_acquire); }

    // The table, loading it with `load` (returning Result) when absent.
    template <typename Load>
    [[nodiscard]] Result get_or_load(Load&& load) {
        if (loaded()) return held_;  // held_ is never written after publication
        std::lock_guard lock(mutex_);
        if (held_) return held_;
        Result result = load();
        if (!result) return result;
        held_ = std::move(*result);
        fast_.store(held_.get(), std::memory_order_release);
        return held_;
    }

    // The table as a plain pointer for hot paths; loads like get_or_load.
    template <typename Load>
    [[nodiscard]] std::expected<const T*, EopError> pointer(Load&& load) {
        if (const T* table = loaded()) return table;
        auto result = get_or_load(std::forward<Load>(load));
        if (!result) return std::unexpected(std::move(result.error()));
        return result->get();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const T> held_;
    std::atomic<const T*> fast_{nullptr};
};

}  // namespace tarvelo::eop
