#pragma once
// A named store of two-line element sets keyed by satellite-identifier text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "elements/error.hpp"
#include "elements/tle.hpp"

namespace tarvelo::catalogs {

// One element set of a catalogue file: an optional name and its two lines.
struct TLEBlock {
    std::optional<std::string> name;
    std::string line1;
    std::string line2;
};

// The blocks of a two- or three-line file text, and the first detection failure, if any.
struct TLEBlocks {
    std::vector<TLEBlock> blocks;
    std::optional<std::string> error;
};

struct TLECatalog {
    std::optional<std::string> name;
    std::unordered_map<std::string, elements::TLE> entries;

    // 25544 -> "25544"; 100001 -> "A0001" (Alpha-5, I and O skipped); 340000 and above in decimal.
    [[nodiscard]] static std::string key_for_norad_id(std::uint32_t norad_id);

    // The keys in byte order of their text.
    [[nodiscard]] std::vector<std::string> sorted_keys() const;

    // Inserts under the catalogue-number key, replacing; returns the key.
    std::string add_tle(elements::TLE tle);

    // The entry under the canonical key when its number matches, else the first match in map order.
    [[nodiscard]] const elements::TLE* get_by_norad_id(std::uint32_t norad_id) const;

    // Splits file text into blocks (lines trimmed, blank lines dropped; line numbers in messages
    // count the remaining lines from 1).
    [[nodiscard]] static TLEBlocks split_blocks(std::string_view text);

    // Parses every block on the worker pool; results in block order.
    [[nodiscard]] static std::vector<std::expected<elements::TLE, elements::ElementsError>> parse_entries_parallel(
        const std::vector<TLEBlock>& blocks);

    // A catalogue of the file's element sets, named by the path; the first failed block
    // (in file order) or the block-detection failure is the error.
    [[nodiscard]] static std::expected<TLECatalog, std::string> from_tle_file(const std::string& path);
    [[nodiscard]] static std::expected<TLECatalog, std::string> from_tle_text(std::string_view text);
};

}  // namespace tarvelo::catalogs
