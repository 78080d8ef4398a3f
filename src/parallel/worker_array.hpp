#pragma once
// A fixed-size array of results that pool workers build straight into its storage. A
// std::vector of n values is built (and later destroyed) value by value on the calling
// thread; here the workers construct the values, each faulting in the pages it writes,
// and a large array is destroyed on the pool, its pages kept for reuse. Elements are in
// index order.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/system_memory.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::parallel {

template <typename T>
class WorkerArray {
public:
    WorkerArray() = default;
    WorkerArray(WorkerArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          pages_(std::exchange(other.pages_, {})) {}
    WorkerArray& operator=(WorkerArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            pages_ = std::exchange(other.pages_, {});
        }
        return *this;
    }
    ~WorkerArray() { release(); }

    // fn(i) for every i in [0, n), on the pool (ranges of `grain` indices at least);
    // if a call throws, the values built so far are destroyed and the exception passes on.
    template <typename Fn>
    [[nodiscard]] static WorkerArray build(std::size_t n, Fn&& fn, std::size_t grain = 1) {
        WorkerArray out;
        if (n == 0) return out;
        out.allocate(n);
        grain = std::max<std::size_t>(grain, 1);
        const std::size_t blocks = (n + grain - 1) / grain;
        std::vector<unsigned char> built(blocks, 0);
        try {
            parallel_for(blocks, [&](std::size_t b) {
                const std::size_t begin = b * grain;
                const std::size_t end = std::min(n, begin + grain);
                std::size_t i = begin;
                try {
                    for (; i < end; ++i) std::construct_at(out.data_ + i, fn(i));
                } catch (...) {
                    std::destroy(out.data_ + begin, out.data_ + i);
                    throw;
                }
                built[b] = 1;
            });
        } catch (...) {
            for (std::size_t b = 0; b < blocks; ++b) {
                if (built[b]) std::destroy(out.data_ + b * grain, out.data_ + std::min(n, (b + 1) * grain));
            }
            out.size_ = 0;
            throw;
        }
        out.size_ = n;
        return out;
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] T* data() noexcept { return data_; }
    [[nodiscard]] const T* data() const noexcept { return data_; }
    [[nodiscard]] T& operator[](std::size_t i) noexcept { return data_[i]; }
    [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    [[nodiscard]] T* begin() noexcept { return data_; }
    [[nodiscard]] T* end() noexcept { return data_ + size_; }
    [[nodiscard]] const T* begin() const noexcept { return data_; }
    [[nodiscard]] const T* end() const noexcept { return data_ + size_; }
    [[nodiscard]] T& front() noexcept { return data_[0]; }
    [[nodiscard]] const T& front() const noexcept { return data_[0]; }
    [[nodiscard]] T& back() noexcept { return data_[size_ - 1]; }
    [[nodiscard]] const T& back() const noexcept { return data_[size_ - 1]; }

private:
    // From here on, storage is whole pages, reused across arrays; below, the heap's.
    static constexpr std::size_t paged_bytes = std::size_t{1} << 20;
    static constexpr std::size_t destroy_block = 4096;

    void allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < paged_bytes) {
            data_ = static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
            return;
        }
        pages_ = memory::allocate_pages(bytes);
        if (pages_.pointer == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(pages_.pointer);
    }

    void release() noexcept {
        if (data_ == nullptr) return;
        if constexpr (!std::is_trivially_destructible_v<T>) {
            const std::size_t blocks = (size_ + destroy_block - 1) / destroy_block;
            auto destroy = [&](std::size_t b) {
                std::destroy(data_ + b * destroy_block, data_ + std::min(size_, (b + 1) * destroy_block));
            };
            if (pages_.pointer == nullptr) {
                for (std::size_t b = 0; b < blocks; ++b) destroy(b);
            } else {
                try {
                    parallel_for(blocks, destroy);
                } catch (...) {
                    // The pool could not take the work: what it did not destroy is leaked, not
                    // destroyed twice; pages are not reused then.
                    data_ = nullptr;
                    return;
                }
            }
        }
        if (pages_.pointer == nullptr) {
            ::operator delete(data_, std::align_val_t{alignof(T)});
        } else {
            memory::release_pages(pages_);
        }
        data_ = nullptr;
        size_ = 0;
        pages_ = {};
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    memory::Pages pages_;
};

}  // namespace tarvelo::parallel
