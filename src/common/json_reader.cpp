/*
 * Reads JSON text as a pull parser. Reader keeps a position, a nesting depth and a single
 * first-in-container flag, and callers drive it with peek, the typed read functions,
 * begin_array/next_element and begin_object/next_key, then finish. read_value builds an
 * ordered_json tree from the same primitives, and read_record maps either a positional array or an
 * object onto a list of Members. Every failure comes back as a JsonError whose text ends with the
 * line and column of the position reached.
 */
#include "common/json_reader.hpp"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "common/json_writer.hpp"

namespace tarvelo::json {
namespace {
// Nesting limit checked by begin_array and begin_object; the 129th open container is refused.
constexpr int MAX_DEPTH = 128;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Encodes one code point as one to four UTF-8 bytes; the string parser passes only values up to
// 0x10FFFF outside the surrogate range.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decides by the token text alone: "100" is integral, while "1e2" and "100.0" are not, though
// their values are whole.
bool is_integer_text(std::string_view number) {
    return number.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

JsonError Reader::error(std::string_view message) const {
    // Line counts from 1, and column counts the bytes before pos_ on its line, so a caller that
    // has already stepped past the offending byte reports it 1-based.
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return JsonError{fmt::format("{} at line {} column {}", message, line, column)};
}

void Reader::skip_ws() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Looks at the next non-space byte without consuming it, except that an unknown byte is stepped
// over before the error is built.
Read<Kind> Reader::peek() {
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    switch (text_[pos_]) {
        case 'n': return Kind::Null;
        case 't':
        case 'f': return Kind::Bool;
        case '"': return Kind::String;
        case '[': return Kind::Array;
        case '{': return Kind::Object;
        default:
            // Only '-' or a digit starts a number; "+1" and ".5" fall through to the error.
            if (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9')) return Kind::Number;
            ++pos_;
            return std::unexpected(error("expected value"));
    }
}

Read<std::string_view> Reader::parse_number_token() {
    const std::size_t start = pos_;
    const auto digits = [&] {
        const std::size_t from = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return pos_ > from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // A leading 0 is taken alone, so "01" yields the token "0", and the stray "1" is caught by
    // whatever reads next.
    if (pos_ < text_.size() && text_[pos_] == '0') ++pos_;
    else if (!digits()) return std::unexpected(error("invalid number"));
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        // A point and an exponent marker each need at least one digit after them, so "1." and "1e"
        // fail.
        if (!digits()) return std::unexpected(error("invalid number"));
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digits()) return std::unexpected(error("invalid number"));
    }
    // The token views into the input text and lives only as long as that text.
    return text_.substr(start, pos_ - start);
}

Read<std::string> Reader::parse_string_token() {
    ++pos_;  // opening quote
    std::string out;
    while (true) {
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
        // Bytes of 0x80 and above are copied through unchanged.
        const char c = text_[pos_++];
        if (c == '"') return out;
        // Unescaped control bytes are refused, as JSON requires.
        if (static_cast<unsigned char>(c) < 0x20)
            return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
        const char e = text_[pos_++];
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                const auto hex4 = [&]() -> std::optional<std::uint32_t> {
                    if (pos_ + 4 > text_.size()) return std::nullopt;
                    std::uint32_t v = 0;
                    // Exactly four hex digits are needed: from_chars into an unsigned value takes
                    // no sign, and the end check refuses short runs such as "12G4".
                    const auto r = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, v, 16);
                    if (r.ptr != text_.data() + pos_ + 4) return std::nullopt;
                    pos_ += 4;
                    return v;
                };
                auto cp = hex4();
                if (!cp) return std::unexpected(error("invalid escape"));
                if (*cp >= 0xD800 && *cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
                    pos_ += 2;
                    auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("invalid unicode code point"));
                    *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*cp >= 0xD800 && *cp < 0xE000) {
                    return std::unexpected(error("invalid unicode code point"));
                }
                append_utf8(out, *cp);
                break;
            }
            default: return std::unexpected(error("invalid escape"));
        }
    }
}

Read<double> Reader::read_f64() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    // The writers put null where a value is not finite; such text does not read back as a number.
    if (*kind != Kind::Number) return std::unexpected(invalid_type("f64"));
    auto token = parse_number_token();
    if (!token) return std::unexpected(token.error());
    return number_value(*token);
}

Read<double> Reader::number_value(std::string_view token) const {
    double value = 0.0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
    // Only out-of-range results need handling, since parse_number_token has already checked the
    // token's format.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow is refused; underflow reads as a signed zero.
        const bool tiny = token.find("e-") != std::string_view::npos || token.find("E-") != std::string_view::npos;
        if (!tiny) return std::unexpected(error("number out of range"));
        value = token.front() == '-' ? -0.0 : 0.0;
    }
    return value;
}

Read<std::int64_t> Reader::read_i64() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Number) return std::unexpected(invalid_type("i64"));
    const std::size_t start = pos_;
    auto token = parse_number_token();
    if (!token) return std::unexpected(token.error());
    if (!is_integer_text(*token)) {
        // Rewinding lets invalid_type re-read the number and name it, e.g. "invalid type: floating
        // point `1.5`, expected i64".
        pos_ = start;
        return std::unexpected(invalid_type("i64"));
    }
    std::int64_t value = 0;
    const auto r = std::from_chars(token->data(), token->data() + token->size(), value);
    // Integral tokens beyond the int64 range, such as 9223372036854775808, end up here.
    if (r.ec != std::errc{}) return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected i64", *token)));
    return value;
}

Read<std::string> Reader::read_string() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::String) return std::unexpected(invalid_type("a string"));
    return parse_string_token();
}

Read<bool> Reader::read_bool() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Bool) return std::unexpected(invalid_type("a boolean"));
    // Goes through read_value, which checks for the whole words true and false.
    auto value = read_value();
    if (!value) return std::unexpected(value.error());
    return value->get<bool>();
}

Read<void> Reader::read_null() {
    skip_ws();
    // Unlike the other readers it does not call peek, and it checks only four bytes, so for
    // "nullx" it consumes "null" and leaves the x for the next call.
    if (text_.substr(pos_, 4) != "null") return std::unexpected(error("expected value"));
    pos_ += 4;
    return {};
}

Read<void> Reader::begin_array() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '[') return std::unexpected(error("expected array"));
    // depth_ counts open containers over all levels; next_element and next_key lower it when they
    // consume the closing bracket.
    if (++depth_ > MAX_DEPTH) return std::unexpected(error("recursion limit exceeded"));
    ++pos_;
    // The flag is one value, not a stack: it means no element has been read yet in the innermost
    // open container.
    first_in_container_ = true;
    return {};
}

// Returns true when another element follows and the caller must read it next, and false after
// consuming ']'.
Read<bool> Reader::next_element() {
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a list"));
    if (text_[pos_] == ']') {
        ++pos_;
        --depth_;
        // Cleared so the enclosing container, whose element has just ended, now expects a comma.
        first_in_container_ = false;
        return false;
    }
    if (!first_in_container_) {
        if (text_[pos_] != ',') return std::unexpected(error("expected `,` or `]`"));
        ++pos_;
        skip_ws();
        // Checked after the comma so "[1,]" fails with its own message.
        if (pos_ < text_.size() && text_[pos_] == ']') return std::unexpected(error("trailing comma"));
    }
    first_in_container_ = false;
    return true;
}

Read<void> Reader::begin_object() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '{') return std::unexpected(error("expected object"));
    if (++depth_ > MAX_DEPTH) return std::unexpected(error("recursion limit exceeded"));
    ++pos_;
    first_in_container_ = true;
    return {};
}

// Returns the next key with its ':' consumed, so the caller must read the value next, or nullopt
// after consuming '}'.
Read<std::optional<std::string>> Reader::next_key() {
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
    if (text_[pos_] == '}') {
        ++pos_;
        --depth_;
        first_in_container_ = false;
        return std::nullopt;
    }
    if (!first_in_container_) {
        if (text_[pos_] != ',') return std::unexpected(error("expected `,` or `}`"));
        ++pos_;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == '}') return std::unexpected(error("trailing comma"));
    }
    first_in_container_ = false;
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
    if (text_[pos_] != '"') return std::unexpected(error("key must be a string"));
    auto key = parse_string_token();
    if (!key) return std::unexpected(key.error());
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != ':') return std::unexpected(error("expected `:`"));
    ++pos_;
    return std::optional<std::string>(std::move(*key));
}

Read<nlohmann::ordered_json> Reader::read_value() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    switch (*kind) {
        case Kind::Null:
            if (auto ok = read_null(); !ok) return std::unexpected(ok.error());
            return nlohmann::ordered_json(nullptr);
        case Kind::Bool:
            // peek only saw 't' or 'f', so the whole word is checked here; "tru" fails.
            if (text_.substr(pos_, 4) == "true") {
                pos_ += 4;
                return nlohmann::ordered_json(true);
            }
            if (text_.substr(pos_, 5) == "false") {
                pos_ += 5;
                return nlohmann::ordered_json(false);
            }
            return std::unexpected(error("expected value"));
        case Kind::String: {
            auto s = parse_string_token();
            if (!s) return std::unexpected(s.error());
            return nlohmann::ordered_json(std::move(*s));
        }
        case Kind::Number: {
            auto token = parse_number_token();
            if (!token) return std::unexpected(token.error());
            // Integral tokens try int64, then uint64, then fall back to double:
            // 18446744073709551616 exceeds both and becomes a floating value.
            if (is_integer_text(*token)) {
                std::int64_t i = 0;
                if (std::from_chars(token->data(), token->data() + token->size(), i).ec == std::errc{})
                    return nlohmann::ordered_json(i);
                std::uint64_t u = 0;
                if (std::from_chars(token->data(), token->data() + token->size(), u).ec == std::errc{})
                    return nlohmann::ordered_json(u);
            }
            const auto d = number_value(*token);
            if (!d) return std::unexpected(d.error());
            return nlohmann::ordered_json(*d);
        }
        case Kind::Array: {
            if (auto ok = begin_array(); !ok) return std::unexpected(ok.error());
            auto out = nlohmann::ordered_json::array();
            while (true) {
                auto more = next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) return out;
                auto v = read_value();
                // Errors from nested values pass up unchanged, and the partly built tree is
                // dropped.
                if (!v) return v;
                out.push_back(std::move(*v));
            }
        }
        case Kind::Object: {
            if (auto ok = begin_object(); !ok) return std::unexpected(ok.error());
            auto out = nlohmann::ordered_json::object();
            while (true) {
                auto key = next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) return out;
                auto v = read_value();
                if (!v) return v;
                // A repeated key overwrites the earlier value, which keeps its first position in
                // the ordered object.
                out[**key] = std::move(*v);
            }
        }
    }
    // Reached only if peek returned a kind outside the cases above.
    return std::unexpected(error("expected value"));
}

Read<void> Reader::skip_value() {
    auto v = read_value();
    if (!v) return std::unexpected(v.error());
    return {};
}

// Call after the last value; only whitespace may follow it.
Read<void> Reader::finish() {
    skip_ws();
    if (pos_ < text_.size()) return std::unexpected(error("trailing characters"));
    return {};
}

// Words the found value for invalid-type messages; strings are quoted with the writer's escaping,
// and floats go through float_text.
std::string describe(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case nlohmann::json::value_t::string: {
            std::string quoted;
            append_string(quoted, value.get<std::string>());
            return "string " + quoted;
        }
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

JsonError Reader::invalid_type(std::string_view expected) {
    // For a scalar this reads the offending value, moving pos_ past it; arrays and objects are
    // named from their first byte and are not consumed.
    auto kind = peek();
    if (!kind) return kind.error();
    std::string found;
    if (*kind == Kind::Array) found = "sequence";
    else if (*kind == Kind::Object) found = "map";
    if (!found.empty()) return error(fmt::format("invalid type: {}, expected {}", found, expected));
    auto value = read_value();
    if (!value) return value.error();
    return error(fmt::format("invalid type: {}, expected {}", describe(*value), expected));
}

// Accepts two shapes: an array read positionally, which needs exactly one element per member, or
// an object read by member name.
Read<void> read_record(Reader& reader, std::string_view shape, std::string_view counted_shape,
                       std::span<const Member> members) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Array) {
        if (auto ok = reader.begin_array(); !ok) return ok;
        std::size_t count = 0;
        for (const auto& member : members) {
            auto more = reader.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more)
                return std::unexpected(reader.error(fmt::format("invalid length {}, expected {}", count, counted_shape)));
            if (auto ok = member.read(reader); !ok) return ok;
            ++count;
        }
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        // More elements than members are refused.
        if (*more) return std::unexpected(reader.error("trailing characters in a record array"));
        return {};
    }
    if (*kind != Kind::Object) return std::unexpected(reader.invalid_type(shape));
    if (auto ok = reader.begin_object(); !ok) return ok;
    std::vector<bool> seen(members.size(), false);
    while (true) {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        // Keys are matched by a linear search over members; values under unknown keys are skipped.
        std::size_t i = 0;
        while (i < members.size() && members[i].name != **key) ++i;
        if (i == members.size()) {
            if (auto ok = reader.skip_value(); !ok) return ok;
            continue;
        }
        // The same key twice is an error here, though read_value alone would accept it.
        if (seen[i]) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", **key)));
        seen[i] = true;
        if (auto ok = members[i].read(reader); !ok) return ok;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Optional members may be absent; a missing required one is reported, the first in member
        // order.
        if (members[i].required && !seen[i])
            return std::unexpected(reader.error(fmt::format("missing field `{}`", members[i].name)));
    }
    return {};
}

}  // namespace tarvelo::json
