#include "common/system_memory.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvelo::memory {
namespace {

// Bound on the bytes of released regions kept for reuse.
constexpr std::size_t cache_limit = std::size_t{4} << 30;
// How long a released region stays as it is before it is marked reclaimable. Marking
// costs tens of milliseconds per gigabyte, and writing a marked page again costs a
// page-table update per page: a result released and requested again soon (a loop of
// runs) skips both.
constexpr auto hot_time = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

struct Kept {
    Pages pages;
    Clock::time_point cool_at;  // when to mark it reclaimable; time_point::max() once marked
};

struct Cache {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Kept> regions;
    std::size_t bytes = 0;
    bool cooler_started = false;
};

Cache& cache();

// A child of fork has no cooler thread and must not inherit a held lock or the cooler's
// wait: the lock is taken across the fork, and the child gets a fresh condition and starts
// a cooler of its own on its next release.
void before_fork() { cache().mutex.lock(); }
void after_fork_in_parent() { cache().mutex.unlock(); }
void after_fork_in_child() {
    Cache& c = cache();
    new (&c.wake) std::condition_variable;
    c.cooler_started = false;
    c.mutex.unlock();
}

Cache& cache() {
    static Cache& c = [] -> Cache& {
        auto* created = new Cache;  // never destroyed: the cooler thread may outlive static destruction
        (void)pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        return *created;
    }();
    return c;
}

// Made at load time, before any thread can fork while another is still making it (the child
// would wait on that forever).
[[maybe_unused]] const bool cache_made = (cache(), true);

// Marks kept regions reclaimable once their hot time is over. A region is marked in place,
// with the lock held, so that a request meanwhile waits for it rather than faulting in a
// fresh one.
[[noreturn]] void cool(Cache& c) {
    std::unique_lock lock(c.mutex);
    for (;;) {
        auto due = c.regions.end();
        for (auto it = c.regions.begin(); it != c.regions.end(); ++it) {
            if (due == c.regions.end() || it->cool_at < due->cool_at) due = it;
        }
        if (due == c.regions.end() || due->cool_at == Clock::time_point::max()) {
            c.wake.wait(lock);
            continue;
        }
        if (const Clock::time_point when = due->cool_at; Clock::now() < when) {
            c.wake.wait_until(lock, when);  // a copy: the regions may move while this waits
            continue;
        }
#ifdef MADV_FREE
        // Reclaimable when memory is short; written again before any read.
        (void)madvise(due->pages.pointer, due->pages.bytes, MADV_FREE);
#endif
        due->cool_at = Clock::time_point::max();
    }
}

// The first number of a one-line file, or nothing ("max" and absent files included).
std::optional<std::uint64_t> read_number(const char* path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

std::optional<std::uint64_t> system_available() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib >> unit) {
        if (key == "MemAvailable:") return kib * 1024;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> available_bytes() {
    std::optional<std::uint64_t> available = system_available();
    const auto limit = read_number("/sys/fs/cgroup/memory.max");
    const auto used = read_number("/sys/fs/cgroup/memory.current");
    if (limit && used) {
        const std::uint64_t room = *limit > *used ? *limit - *used : 0;
        available = available ? std::min(*available, room) : room;
    }
    // An address-space limit (RLIMIT_AS) refuses mappings past it whatever memory is free.
    rlimit address_space{};
    if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t mapped_pages = 0;
        if (statm >> mapped_pages) {
            const std::uint64_t mapped = mapped_pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
            const std::uint64_t room = address_space.rlim_cur > mapped ? address_space.rlim_cur - mapped : 0;
            available = available ? std::min(*available, room) : room;
        }
    }
    return available;
}

Pages allocate_pages(std::size_t bytes, bool populate) noexcept {
    if (bytes == 0) return {};
    {
        // The smallest kept region that is large enough, a hot one among equals.
        Cache& c = cache();
        const std::lock_guard lock(c.mutex);
        auto best = c.regions.end();
        const auto order = [](const Kept& k) { return std::pair{k.pages.bytes, k.cool_at}; };
        for (auto it = c.regions.begin(); it != c.regions.end(); ++it) {
            if (it->pages.bytes >= bytes && (best == c.regions.end() || order(*it) < order(*best))) best = it;
        }
        if (best != c.regions.end()) {
            const Pages pages = best->pages;
            c.regions.erase(best);
            c.bytes -= pages.bytes;
            return pages;
        }
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0),
                   -1, 0);
    if (p == MAP_FAILED) return {};
    return {p, bytes};
}

void release_pages(Pages pages) noexcept {
    if (pages.pointer == nullptr) return;
    Cache& c = cache();
    {
        const std::lock_guard lock(c.mutex);
        if (!c.cooler_started) {
            try {
                std::thread([&c] { cool(c); }).detach();
                c.cooler_started = true;
            } catch (const std::exception&) {
                // No thread to mark regions reclaimable later: nothing is kept.
            }
        }
        if (c.cooler_started && c.bytes + pages.bytes <= cache_limit) {
            c.regions.push_back({pages, Clock::now() + hot_time});
            c.bytes += pages.bytes;
            c.wake.notify_one();
            return;
        }
    }
    munmap(pages.pointer, pages.bytes);
}

}  // namespace tarvelo::memory
