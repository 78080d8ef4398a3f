/*
 * Builds a per-block keyword table from lexed tokens and refuses a keyword given twice. Every
 * typed reader goes through find, which sets the mutable read flag on the entry; unread() then
 * lists, in file order, what no reader asked for. Numbers are parsed with from_chars, units are
 * compared in one canonical spelling, and epochs and unit conversion come from the NDM helpers.
 */
#include "schemas/ccsds/kvn_keyword_map.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "elements/text_util.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/ndm_text.hpp"
#include "schemas/ccsds/ndm_units.hpp"

namespace tarvelo::schemas::ccsds {

using elements::detail::trim;

std::expected<KvnKeywordMap, NdmError> KvnKeywordMap::build(std::span<const KvnToken> tokens) {
    KvnKeywordMap map;
    for (const KvnToken& token : tokens) {
        if (token.kind() != KvnToken::Kind::KeyValue) continue;
        const std::string_view keyword = token.keyword();
        // A token with a source offset came from an XML document and gets an XML syntax error
        // naming both lines. A KVN duplicate reports the offending line's text instead.
        if (const auto found = map.entries_.find(keyword); found != map.entries_.end()) {
            if (const auto offset = token.source_offset()) {  // an element of an XML document
                return std::unexpected(NdmError::xml_syntax(
                    fmt::format("duplicated element <{}> (line {}, first given on line {})", keyword,
                                token.source_line(), found->second.source_line),
                    *offset));
            }
            return std::unexpected(NdmError::kvn_syntax(std::string(keyword) + " = " + std::string(token.value()),
                                                        "duplicated keyword " + std::string(keyword), token.line()));
        }
        // The unordered_map loses file order, so keywords_ keeps it for unread() and
        // user_defined().
        map.keywords_.emplace_back(keyword);
        map.entries_.emplace(std::string(keyword), Entry{token.value(), token.units(), token.line(),
                                                         token.whole_value(), token.source_line()});
    }
    return map;
}

const KvnKeywordMap::Entry* KvnKeywordMap::find(std::string_view keyword) const {
    const auto found = entries_.find(keyword);
    if (found == entries_.end()) return nullptr;
    // read is mutable, so a const lookup can mark the entry. A keyword counts as taken even if its
    // value then fails to parse.
    found->second.read = true;
    return &found->second;
}

std::optional<std::string> KvnKeywordMap::text(std::string_view keyword) const {
    // Returns the whole value, so "NAME [X]" stays text rather than being split into a value and
    // units.
    if (const Entry* entry = find(keyword)) return std::string(entry->whole);
    return std::nullopt;
}

std::expected<std::string, NdmError> KvnKeywordMap::required_text(std::string_view keyword,
                                                                  std::string_view block) const {
    if (const Entry* entry = find(keyword)) return std::string(entry->whole);
    return std::unexpected(NdmError::missing_field(keyword, block));
}

std::expected<std::optional<std::uint32_t>, NdmError> KvnKeywordMap::optional_u32(std::string_view keyword) const {
    const Entry* entry = find(keyword);
    if (!entry) return std::nullopt;
    std::string_view digits = trim(entry->value);
    // A single leading '+' is allowed. all_digits then refuses "-5", "+-5", "++5" and an empty
    // value, and from_chars refuses overflow such as "4294967296".
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!all_digits || error != std::errc{} || end != digits.data() + digits.size())
        return std::unexpected(NdmError::invalid_value(keyword, entry->value, "expected a non-negative integer"));
    return value;
}

std::expected<std::optional<double>, NdmError> KvnKeywordMap::optional_f64(
    std::string_view keyword, std::optional<std::string_view> expected_units) const {
    const Entry* entry = find(keyword);
    if (!entry) return std::nullopt;
    // The unit check passes when the line gives no units or the caller expects none. It runs
    // before parsing, so a wrong unit is reported even on a bad number.
    if (auto checked = check_kvn_units(keyword, entry->units, expected_units, entry->source_line); !checked)
        return std::unexpected(std::move(checked.error()));
    return parse_kvn_f64(keyword, entry->value);
}

std::expected<std::optional<double>, NdmError> KvnKeywordMap::optional_f64_in(std::string_view keyword,
                                                                            std::string_view standard,
                                                                            double record_divisor) const {
    const Entry* entry = find(keyword);
    if (!entry) return std::nullopt;
    const auto conversion = conversion_to_standard(keyword, entry->units, standard, entry->source_line);
    if (!conversion) return std::unexpected(conversion.error());
    auto value = parse_kvn_f64(keyword, entry->value);
    if (!value) return std::unexpected(std::move(value.error()));
    // The conversion and the divisor are applied as one step, so with standard m and
    // record_divisor 1000, "250 [m]" reads as 0.25.
    return conversion->then_divided_by(record_divisor).apply(*value);
}

std::expected<double, NdmError> KvnKeywordMap::required_f64(std::string_view keyword, std::string_view block,
                                                            std::optional<std::string_view> expected_units) const {
    auto value = optional_f64(keyword, expected_units);
    if (!value) return std::unexpected(std::move(value.error()));
    // A present but bad value keeps its own error; only an absent keyword becomes missing_field.
    if (!*value) return std::unexpected(NdmError::missing_field(keyword, block));
    return **value;
}

std::expected<std::optional<time::ModifiedJulianDate>, NdmError> KvnKeywordMap::optional_epoch_in(
    std::string_view keyword, time::TimeSystem system) const {
    const Entry* entry = find(keyword);
    if (!entry) return std::nullopt;
    return parse_ndm_epoch(entry->value, system);
}

std::vector<std::pair<std::string, std::string>> KvnKeywordMap::user_defined() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& keyword : keywords_)
        if (keyword.starts_with("USER_DEFINED_")) pairs.emplace_back(keyword, std::string(find(keyword)->whole));
    return pairs;
}

std::vector<KvnKeywordMap::Unread> KvnKeywordMap::unread() const {
    std::vector<Unread> unread;
    for (const std::string& keyword : keywords_)
        if (const Entry& entry = entries_.find(keyword)->second; !entry.read)
            unread.push_back(Unread{keyword, entry.source_line});
    return unread;
}

namespace {

// Units compared in one spelling: ASCII case ignored and the day written "d" or
// "day" ("rev/d" and "rev/day" are one unit; other tools write the short form).
std::string canonical_units(std::string_view units) {
    std::string text = trimmed_upper(units);
    // Inserts "AY" after each "/D" that ends the text or is followed by a non-letter: "rev/d"
    // becomes "REV/DAY". "REV/DAY" is left alone because an A follows the D.
    for (auto at = text.find("/D"); at != std::string::npos; at = text.find("/D", at + 1)) {
        const bool short_form = at + 2 == text.size() || !(text[at + 2] >= 'A' && text[at + 2] <= 'Z');
        if (short_form) text.insert(at + 2, "AY");
    }
    return text;
}

}  // namespace

std::expected<void, NdmError> check_kvn_units(std::string_view keyword, std::optional<std::string_view> units,
                                              std::optional<std::string_view> expected_units, std::size_t line) {
    // Passes when either side has no units, so unlabelled values are taken as they are.
    if (!units || !expected_units || canonical_units(*units) == canonical_units(*expected_units)) return {};
    return std::unexpected(NdmError::unit_mismatch(keyword, *expected_units, *units, line));
}

std::expected<double, NdmError> parse_kvn_f64(std::string_view keyword, std::string_view value) {
    std::string_view number = trim(value);
    // from_chars takes no "+"; a second sign after it must still fail.
    if (number.starts_with('+') && number.size() > 1 && number[1] != '-' && number[1] != '+') number.remove_prefix(1);
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
    // Trailing text fails here. An out-of-range result is let through so strtod can decide between
    // underflow and overflow.
    if (number.empty() || end != number.data() + number.size() ||
        (error != std::errc{} && error != std::errc::result_out_of_range))
        return std::unexpected(NdmError::invalid_value(keyword, value, "expected a floating-point number"));
    if (error == std::errc::result_out_of_range) {
        // Overflow is not finite; underflow reads as the tiny value strtod gives.
        parsed = std::strtod(std::string(number).c_str(), nullptr);
    }
    // This also refuses "inf" and "nan", which from_chars accepts.
    if (!std::isfinite(parsed)) return std::unexpected(NdmError::invalid_value(keyword, value, "value must be finite"));
    return parsed;
}

std::expected<std::optional<bool>, NdmError> parse_yes_no(const KvnKeywordMap& map, std::string_view keyword) {
    const auto* entry = map.find(keyword);
    if (!entry) return std::nullopt;
    // Trimmed and upper-cased before comparing, so " yes " reads as true.
    const std::string upper = trimmed_upper(entry->value);
    if (upper == "YES") return true;
    if (upper == "NO") return false;
    return std::unexpected(NdmError::invalid_value(keyword, entry->value, "expected YES or NO"));
}

}  // namespace tarvelo::schemas::ccsds
