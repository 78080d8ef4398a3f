/*
 * Names a span by a 64-bit FNV-1a hash of its member ids, which the caller must already have
 * sorted.
 */
#include "estimation/uct/grouping/uct_candidate_span.hpp"

#include <fmt/format.h>

#include "common/fnv1a.hpp"

namespace tarvelo::estimation {

std::string candidate_span_id(const std::vector<std::string>& sorted_tracklet_ids) {
    std::uint64_t hash = fnv1a::OFFSET_BASIS;
    // The 0x1F byte before each id keeps the lists ["ab", "c"] and ["a", "bc"] from hashing alike.
    for (const auto& id : sorted_tracklet_ids) hash = fnv1a::add_text(fnv1a::add_byte(hash, 0x1F), id);
    // The width and zero fill give 16 digits for any hash value.
    return fmt::format("uct-{:016x}", hash);
}

}  // namespace tarvelo::estimation
