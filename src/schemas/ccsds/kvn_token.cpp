/*
 * Splits KVN text into line tokens and builds the tokens themselves. tokenize_kvn walks the text
 * one line feed at a time and counts every line, blank ones included. It strips carriage returns
 * and blanks, then sorts each line into one of three kinds: a comment (it starts with COMMENT), a
 * key-value pair (it holds '='), or a plain line. Key-value lines go through key_value_token,
 * which splits off bracketed units and raises the keyword to upper case. That function copies the
 * keyword only when raising it changed something; every other token field is a view into the input
 * text.
 */
#include "schemas/ccsds/kvn_token.hpp"

#include <algorithm>

#include "elements/text_util.hpp"

namespace tarvelo::schemas::ccsds {

using elements::detail::trim;

KvnToken KvnToken::comment(std::string_view text, std::size_t line) {
    KvnToken token;
    token.kind_ = Kind::Comment;
    token.text_ = text;
    token.line_ = line;
    return token;
}

KvnToken KvnToken::key_value(std::string_view keyword, std::string_view value, std::optional<std::string_view> units,
                             std::size_t line) {
    KvnToken token;
    token.kind_ = Kind::KeyValue;
    token.keyword_ = keyword;
    token.text_ = value;
    token.units_ = units;
    token.line_ = line;
    return token;
}

// The keyword is handed to key_value as empty and kept in owned_ instead; owns_ makes keyword()
// read owned_. text() still returns text_ for a KeyValue, so the borrowed value is unaffected.
KvnToken KvnToken::key_value_owning_keyword(std::string keyword, std::string_view value,
                                            std::optional<std::string_view> units, std::size_t line) {
    KvnToken token = key_value({}, value, units, line);
    token.owns_ = true;
    token.owned_ = std::move(keyword);
    return token;
}

// kind_ keeps its default, Line.
KvnToken KvnToken::text_line(std::string_view text, std::size_t line) {
    KvnToken token;
    token.text_ = text;
    token.line_ = line;
    return token;
}

// owns_ with the Line kind makes text() return owned_; text_ stays empty.
KvnToken KvnToken::owned_line(std::string text, std::size_t line) {
    KvnToken token;
    token.owns_ = true;
    token.owned_ = std::move(text);
    token.line_ = line;
    return token;
}

namespace {

constexpr std::string_view COMMENT = "COMMENT";

// Only ASCII 'a' to 'z' count, so bytes above 0x7F never force a copy.
bool has_lower_ascii(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return c >= 'a' && c <= 'z'; });
}

std::expected<KvnToken, NdmError> key_value_token(std::string_view line, std::size_t equals, std::size_t number) {
    const std::string_view keyword = trim(line.substr(0, equals));
    // A line such as "= 5" fails here with its line number.
    if (keyword.empty()) return std::unexpected(NdmError::kvn_syntax(line, "empty keyword before '='", number));
    // whole keeps any brackets and feeds whole_value().
    const std::string_view whole = trim(line.substr(equals + 1));
    std::string_view value = whole;
    std::optional<std::string_view> units;
    // Units need both a trailing ']' and some '[' before it, and rfind takes the last one. For
    // "JSPOC [km]", open is 6 and the length 10 - 6 - 2 = 2 gives "km", leaving value "JSPOC".
    // "[]" gives units present but empty and an empty value.
    if (value.ends_with(']')) {
        if (const auto open = value.rfind('['); open != std::string_view::npos) {
            units = trim(value.substr(open + 1, value.size() - open - 2));
            value = trim(value.substr(0, open));
        }
    }
    // A keyword already in upper case stays a view of the line, with no allocation.
    if (!has_lower_ascii(keyword)) return KvnToken::key_value(keyword, value, units, number).with_whole_value(whole);
    // Only 'a' to 'z' are shifted, so "Epoch" becomes "EPOCH" and other bytes pass through
    // unchanged.
    std::string raised(keyword);
    for (char& c : raised)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return KvnToken::key_value_owning_keyword(std::move(raised), value, units, number).with_whole_value(whole);
}

}  // namespace

std::expected<std::vector<KvnToken>, NdmError> tokenize_kvn(std::string_view text) {
    std::vector<KvnToken> tokens;
    // Counts every line read, including skipped blank ones, so token line numbers match the source
    // (1-based).
    std::size_t number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final line without a line feed empties the text. A trailing line feed ends the loop
        // without counting an extra line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        while (line.ends_with('\r')) line.remove_suffix(1);
        line = trim(line);
        if (line.empty()) continue;
        // This test runs before the '=' test, so a comment whose text holds '=' stays a comment.
        if (line.starts_with(COMMENT)) {
            // Writers align comment texts with blanks after the word; none of them is text.
            tokens.push_back(KvnToken::comment(trim(line.substr(COMMENT.size())), number));
        } else if (const auto equals = line.find('='); equals != std::string_view::npos) {
            // The first '=' splits the line, and any later '=' belongs to the value.
            auto token = key_value_token(line, equals, number);
            // The first syntax error ends tokenizing, and no partial token list is returned.
            if (!token) return std::unexpected(std::move(token.error()));
            tokens.push_back(std::move(*token));
        } else {
            // Any other non-blank line, such as a data row, becomes a Line token.
            tokens.push_back(KvnToken::text_line(line, number));
        }
    }
    return tokens;
}

}  // namespace tarvelo::schemas::ccsds
