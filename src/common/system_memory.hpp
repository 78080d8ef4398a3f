#pragma once
// What the process may still allocate, and large page-backed buffers for results
// that pool workers write once.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvelo::memory {

// Bytes the process can allocate without swapping: the system's available memory,
// lowered to the room left under the process's cgroup limit and under its
// address-space limit when they are set.
// Nothing when the system does not say.
[[nodiscard]] std::optional<std::uint64_t> available_bytes();

// A region of whole pages.
struct Pages {
    void* pointer = nullptr;
    std::size_t bytes = 0;
};

// At least `bytes` of pages (nothing for 0; pointer null when the system refuses),
// with unspecified contents. Released regions are kept for reuse up to a bound, so that
// repeated large results do not fault in and zero fresh pages each time; a region not
// taken again within a few seconds is left for the system to reclaim under pressure. With `populate`, fresh pages
// are made resident at once, by the calling thread (the one that will write them):
// that costs about half as much as faulting them in one by one on first write.
[[nodiscard]] Pages allocate_pages(std::size_t bytes, bool populate = false) noexcept;
void release_pages(Pages pages) noexcept;

}  // namespace tarvelo::memory
