#pragma once
// The keyword lines of one message block, looked up by keyword, and the typed
// readers of their values. Values borrow the tokens' source text. Every lookup
// marks its keyword as read, so a reader can name the keywords it never asked for.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "schemas/ccsds/kvn_token.hpp"
#include "schemas/ccsds/ndm_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::schemas::ccsds {

class KvnKeywordMap {
public:
    struct Entry {
        std::string_view value;
        std::optional<std::string_view> units;
        std::size_t line = 0;
        std::string_view whole;  // the value as written, a bracketed tail included
        std::size_t source_line = 0;
        mutable bool read = false;
    };
    struct Unread {
        std::string keyword;
        std::size_t source_line = 0;
    };

    // Only KeyValue tokens enter; a keyword given twice fails.
    [[nodiscard]] static std::expected<KvnKeywordMap, NdmError> build(std::span<const KvnToken> tokens);

    [[nodiscard]] const std::vector<std::string>& keywords() const noexcept { return keywords_; }
    [[nodiscard]] const Entry* find(std::string_view keyword) const;
    // Text values are taken whole: brackets in them are text, not units.
    [[nodiscard]] std::optional<std::string> text(std::string_view keyword) const;
    [[nodiscard]] std::expected<std::string, NdmError> required_text(std::string_view keyword,
                                                                     std::string_view block) const;
    [[nodiscard]] std::expected<std::optional<std::uint32_t>, NdmError> optional_u32(std::string_view keyword) const;
    [[nodiscard]] std::expected<std::optional<double>, NdmError> optional_f64(
        std::string_view keyword, std::optional<std::string_view> expected_units = std::nullopt) const;
    [[nodiscard]] std::expected<double, NdmError> required_f64(
        std::string_view keyword, std::string_view block,
        std::optional<std::string_view> expected_units = std::nullopt) const;
    // The value in the unit the standard gives the keyword (`standard`): as written when
    // the line states that unit or none, converted from another unit of the same
    // quantity, refused (UnitMismatch with the line) for any other unit. `record_divisor`
    // then turns the standard unit into the caller's (1000 for m to km), in the same
    // single rounding.
    [[nodiscard]] std::expected<std::optional<double>, NdmError> optional_f64_in(
        std::string_view keyword, std::string_view standard, double record_divisor = 1.0) const;
    // The epoch of `keyword` read in `system`; nothing when the keyword is missing.
    [[nodiscard]] std::expected<std::optional<time::ModifiedJulianDate>, NdmError> optional_epoch_in(
        std::string_view keyword, time::TimeSystem system) const;
    // (keyword, value) of every keyword starting "USER_DEFINED_", in file order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> user_defined() const;
    // The keywords no lookup has asked for yet, in file order.
    [[nodiscard]] std::vector<Unread> unread() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::vector<std::string> keywords_;
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
};

// `line` names the value's source line in the error (0: not named).
[[nodiscard]] std::expected<void, NdmError> check_kvn_units(std::string_view keyword,
                                                            std::optional<std::string_view> units,
                                                            std::optional<std::string_view> expected_units,
                                                            std::size_t line = 0);
// A finite decimal float; infinities, NaN and overflow are rejected.
[[nodiscard]] std::expected<double, NdmError> parse_kvn_f64(std::string_view keyword, std::string_view value);
// YES or NO in any case; nothing when the keyword is missing.
[[nodiscard]] std::expected<std::optional<bool>, NdmError> parse_yes_no(const KvnKeywordMap& map,
                                                                        std::string_view keyword);

}  // namespace tarvelo::schemas::ccsds
