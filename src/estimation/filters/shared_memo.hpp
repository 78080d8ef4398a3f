#pragma once
// One memoised result of a filter-side computation, with the key it was made for inside the
// entry. Readers under a shared borrow may compute concurrently and store what they got, so the
// slot has a mutex of its own that guards only the lookup and the store; the computation runs
// outside the lock. A copy carries the entry and gets a mutex of its own.
#include <memory>
#include <mutex>
#include <optional>

namespace tarvelo::estimation {

template <typename T>
class SharedMemo {
public:
    using Entry = T;

    SharedMemo() = default;
    SharedMemo(const SharedMemo& other) : entry_(other.get()) {}
    SharedMemo& operator=(const SharedMemo& other) {
        if (this != &other) set(other.get());
        return *this;
    }

    [[nodiscard]] std::optional<Entry> get() const {
        const std::lock_guard lock(*mutex_);
        return entry_;
    }
    void set(std::optional<Entry> entry) const {
        const std::lock_guard lock(*mutex_);
        entry_ = std::move(entry);
    }

private:
    // Behind a pointer so the owning filters stay movable.
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
    mutable std::optional<Entry> entry_;
};

}  // namespace tarvelo::estimation
