#include "common/system_memory.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace tarvelo::memory {
namespace {

// Bound on the bytes of released regions kept for reuse.
constexpr std::size_t cache_limit = std::size_t{4} << 30;

struct Cache {
    std::mutex mutex;
    std::vector<Pages> regions;
    std::size_t bytes = 0;
};

Cache& cache() {
    static Cache c;
    return c;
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
    return available;
}

Pages allocate_pages(std::size_t bytes, bool populate) noexcept {
    if (bytes == 0) return {};
    {
        // The smallest kept region that is large enough.
        Cache& c = cache();
        const std::lock_guard lock(c.mutex);
        auto best = c.regions.end();
        for (auto it = c.regions.begin(); it != c.regions.end(); ++it) {
            if (it->bytes >= bytes && (best == c.regions.end() || it->bytes < best->bytes)) best = it;
        }
        if (best != c.regions.end()) {
            const Pages pages = *best;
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
    {
        Cache& c = cache();
        const std::lock_guard lock(c.mutex);
        if (c.bytes + pages.bytes <= cache_limit) {
#ifdef MADV_FREE
            // Reclaimable when memory is short; written again before any read.
            (void)madvise(pages.pointer, pages.bytes, MADV_FREE);
#endif
            c.regions.push_back(pages);
            c.bytes += pages.bytes;
            return;
        }
    }
    munmap(pages.pointer, pages.bytes);
}

}  // namespace tarvelo::memory
