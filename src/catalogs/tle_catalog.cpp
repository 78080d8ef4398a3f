/*
 * Builds a TLECatalog from element-set text. split_blocks cuts the text into named or unnamed
 * two-line blocks, and parse_entries_parallel parses them on the worker pool into a vector in
 * block order. from_tle_text keeps the catalogue only when every block parsed and splitting met no
 * error. add_tle files each element set under key_for_norad_id of its satellite number, so a later
 * set for the same number replaces an earlier one, and get_by_norad_id looks that key up first.
 */
#include "catalogs/tle_catalog.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/regular_file.hpp"
#include "elements/text_util.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::catalogs {

using elements::TLE;

std::string TLECatalog::key_for_norad_id(std::uint32_t n) {
    // Numbers below 100000 and from 340000 up stay plain decimal; between them the leading
    // ten-thousands become a letter and the last four digits are zero-padded.
    if (n < 100000 || n >= 340000) return std::to_string(n);
    // Worked: 100001 gives 10-10=0, so "A0001"; 180000 gives 8, bumped to 9, so "J0000"; 339999
    // gives 23, bumped twice to 25, so "Z9999".
    int letter = static_cast<int>(n / 10000) - 10;
    if (n >= 180000) ++letter;
    if (n >= 230000) ++letter;
    return fmt::format("{}{:04}", static_cast<char>('A' + letter), n % 10000);
}

std::vector<std::string> TLECatalog::sorted_keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& [key, value] : entries) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string TLECatalog::add_tle(TLE tle) {
    std::string key = key_for_norad_id(tle.satellite_number);
    entries.insert_or_assign(key, std::move(tle));
    return key;
}

const TLE* TLECatalog::get_by_norad_id(std::uint32_t norad_id) const {
    // entries is a public map, so an element set may sit under a key other than its canonical one;
    // the number check guards against such a mismatch, and the scan below finds the rest.
    if (auto it = entries.find(key_for_norad_id(norad_id));
        it != entries.end() && it->second.satellite_number == norad_id)
        return &it->second;
    for (const auto& [key, tle] : entries)
        if (tle.satellite_number == norad_id) return &tle;
    return nullptr;
}

TLEBlocks TLECatalog::split_blocks(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = elements::detail::trim(line);
        // Blank lines are dropped here, so every kept line has a first character for the checks
        // below, and line numbers in messages count kept lines only.
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    TLEBlocks out;
    std::size_t i = 0;
    while (i < lines.size()) {
        // A line starting with '1' opens an unnamed block; any other line is taken as the name
        // line heading a three-line block.
        if (lines[i][0] == '1') {
            if (i + 1 >= lines.size()) {
                // Detection stops at the first malformed block; the blocks found before it stay in
                // out.blocks.
                out.error = fmt::format("Incomplete TLE at line {}", i + 1);
                break;
            }
            if (lines[i + 1][0] != '2') {
                out.error = fmt::format("Expected line2 at line {}", i + 2);
                break;
            }
            out.blocks.push_back({std::nullopt, std::string(lines[i]), std::string(lines[i + 1])});
            i += 2;
            continue;
        }
        if (i + 2 >= lines.size()) {
            out.error = fmt::format("Incomplete 3LE at line {}", i + 1);
            break;
        }
        if (lines[i + 1][0] != '1' || lines[i + 2][0] != '2') {
            out.error = fmt::format("Invalid 3LE block starting at line {}", i + 1);
            break;
        }
        std::string_view name = lines[i];
        // A "0 " prefix before the name is dropped.
        if (name.starts_with("0 ")) name.remove_prefix(2);
        name = elements::detail::trim(name);  // leading white space; the end is already trimmed
        out.blocks.push_back({std::string(name), std::string(lines[i + 1]), std::string(lines[i + 2])});
        i += 3;
    }
    return out;
}

std::vector<std::expected<TLE, elements::ElementsError>> TLECatalog::parse_entries_parallel(
    const std::vector<TLEBlock>& blocks) {
    // Every slot starts as a placeholder error so each worker only assigns its own index, with no
    // resizing or shared writes.
    std::vector<std::expected<TLE, elements::ElementsError>> results(blocks.size(),
                                                                     std::unexpected(elements::ElementsError("")));
    parallel::parallel_for(
        blocks.size(), [&](std::size_t i) { results[i] = TLE::parse(blocks[i].line1, blocks[i].line2, blocks[i].name); },
        64);
    return results;
}

std::expected<TLECatalog, std::string> TLECatalog::from_tle_text(std::string_view text) {
    const TLEBlocks found = split_blocks(text);
    auto parsed = parse_entries_parallel(found.blocks);
    // Parse failures are reported before the splitting error, so a bad block ahead of the stop
    // point wins. Text with no blocks at all yields an empty catalogue.
    for (const auto& result : parsed)
        if (!result) return std::unexpected(result.error().text);
    if (found.error) return std::unexpected(*found.error);
    TLECatalog catalog;
    // Duplicate satellite numbers collapse: the later block in file order replaces the earlier
    // one.
    for (auto& result : parsed) catalog.add_tle(std::move(*result));
    return catalog;
}

std::expected<TLECatalog, std::string> TLECatalog::from_tle_file(const std::string& path) {
    TARVELO_INFO("tarvelo::catalogs::tle_catalog", "Loading TLE catalog from {}", path);
    // 1 GiB holds some seven million element sets, far more than any catalogue.
    constexpr std::uintmax_t max_bytes = std::uintmax_t{1} << 30;
    const auto text = files::read_regular_file(path, max_bytes);
    // The read error is prefixed with the shown form of the path, while the catalogue name set
    // below keeps the path as given.
    if (!text) return std::unexpected(fmt::format("{}: {}", files::shown_path(path), text.error()));
    auto catalog = from_tle_text(*text);
    if (!catalog) return catalog;
    catalog->name = path;
    TARVELO_INFO("tarvelo::catalogs::tle_catalog", "Loaded {} TLEs from {}", catalog->entries.size(), path);
    return catalog;
}

}  // namespace tarvelo::catalogs
