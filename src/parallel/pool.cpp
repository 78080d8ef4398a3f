/*
 * Owns the process-wide TBB worker pool: a global_control that caps parallelism and a task_arena
 * of the same size, created at most once successfully. set_thread_count creates the pool with a
 * chosen size and fails if creation was already attempted, while arena() creates it lazily at the
 * hardware count on first use. Publication is double-checked: the pointer is stored with release
 * and read with acquire, so readers skip the mutex once the pool exists. A fork handler marks a
 * child process as having inherited the scheduler.
 */
#include "parallel/pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <tbb/global_control.h>

#include "common/log.hpp"

namespace tarvelo::parallel {
namespace {

// created.release() hands this object to the raw pointer pool, and nothing in this file deletes
// it.
struct Pool {
    std::unique_ptr<tbb::global_control> control;
    std::unique_ptr<tbb::task_arena> arena;
    std::size_t workers = 0;
};

std::mutex pool_mutex;
bool creation_attempted = false;  // the once-only flag, guarded by pool_mutex
std::atomic<Pool*> pool{nullptr};  // published once, then read without the lock
// Set in the child of a fork after the scheduler started; only the forking thread lives on there.
std::atomic<bool> inherited{false};

std::size_t default_count() {
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown; one worker is used then.
    return hw == 0 ? 1 : hw;
}

Pool* create(std::size_t count) {
    detail::scheduler_starting();
    auto created = std::make_unique<Pool>();
    created->workers = count;
    created->control = std::make_unique<tbb::global_control>(
        tbb::global_control::max_allowed_parallelism, count);
    created->arena = std::make_unique<tbb::task_arena>(static_cast<int>(count));
    // Initialised eagerly, while the lock is held, before the pool is published.
    created->arena->initialize();
    return created.release();
}

// Creates and publishes the pool while `lock` holds pool_mutex, then logs with the
// lock released: the log sink may wait for the GIL.
Pool* start(std::size_t count, std::unique_lock<std::mutex>& lock) {
    // Set before create, so a creation that throws still counts as attempted and later
    // set_thread_count calls refuse.
    creation_attempted = true;
    Pool* created = create(count);
    pool.store(created, std::memory_order_release);
    lock.unlock();
    TARVELO_INFO("tarvelo::parallel", "worker pool started with {} workers", count);
    return created;
}

thread_local int pool_depth = 0;

}  // namespace

void detail::scheduler_starting() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        (void)pthread_atfork(nullptr, nullptr, [] { inherited.store(true, std::memory_order_relaxed); });
    });
}

detail::InPool::InPool() noexcept { ++pool_depth; }
detail::InPool::~InPool() { --pool_depth; }

bool in_worker() noexcept { return pool_depth > 0; }

bool pool_inherited_through_fork() noexcept { return inherited.load(std::memory_order_relaxed); }

std::expected<void, std::string> set_thread_count(std::uint64_t count) {
    // Refused inside a pool task, where pool_depth is positive.
    if (in_worker()) return std::unexpected(std::string("The current thread is already part of another thread pool."));
    std::unique_lock lock(pool_mutex);
    if (creation_attempted) return std::unexpected(std::string("The global thread pool has already been initialized."));
    // 0 picks the hardware count; larger requests are capped at max_thread_count.
    const std::size_t workers = count == 0 ? default_count() : static_cast<std::size_t>(std::min<std::uint64_t>(count, max_thread_count));
    try {
        (void)start(workers, lock);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

tbb::task_arena& arena() {
    // Fast path without the lock; the second load under the lock catches a pool that another
    // thread published in the meantime.
    if (Pool* p = pool.load(std::memory_order_acquire)) return *p->arena;
    std::unique_lock lock(pool_mutex);
    if (Pool* p = pool.load(std::memory_order_acquire)) return *p->arena;
    return *start(default_count(), lock)->arena;
}

std::optional<std::size_t> existing_thread_count() noexcept {
    if (Pool* p = pool.load(std::memory_order_acquire)) return p->workers;
    return std::nullopt;
}

std::size_t get_thread_count() {
    (void)arena();
    // arena() either returns with the pool published or throws, so this pointer is non-null.
    return pool.load(std::memory_order_acquire)->workers;
}

}  // namespace tarvelo::parallel
