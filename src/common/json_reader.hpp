#pragma once
// A pull reader of JSON text for the record readers: values are read one at a
// time, records member by member, and every error carries the line and column
// where reading stopped ("<message> at line <l> column <c>").
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvelo::json {

struct JsonError {
    std::string text;  // full display text, position included
    [[nodiscard]] const std::string& message() const noexcept { return text; }
};

template <typename T>
using Read = std::expected<T, JsonError>;

enum class Kind { Null, Bool, Number, String, Array, Object };

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The kind of the next value (white space skipped); fails at the end of input.
    [[nodiscard]] Read<Kind> peek();
    // A number as a double; null is refused ("invalid type: null, expected f64"), a reader that takes
    // null for a missing or non-finite value checks for it first.
    [[nodiscard]] Read<double> read_f64();
    [[nodiscard]] Read<std::int64_t> read_i64();
    [[nodiscard]] Read<std::string> read_string();
    // true or false; anything else fails with the invalid-type message.
    [[nodiscard]] Read<bool> read_bool();
    [[nodiscard]] Read<void> read_null();
    // Arrays: begin, then `next_element` before each element (false at the closing bracket).
    [[nodiscard]] Read<void> begin_array();
    [[nodiscard]] Read<bool> next_element();
    // Objects: begin, then `next_key` before each member (nothing at the closing brace).
    [[nodiscard]] Read<void> begin_object();
    [[nodiscard]] Read<std::optional<std::string>> next_key();
    [[nodiscard]] Read<void> skip_value();
    // Any value as a generic tree (for payloads read before their type is known).
    [[nodiscard]] Read<nlohmann::ordered_json> read_value();
    // Succeeds when only white space remains.
    [[nodiscard]] Read<void> finish();

    // Reads the next value and fails with "invalid type: <what was found>, expected <expected>".
    [[nodiscard]] JsonError invalid_type(std::string_view expected);
    // An error at the current position.
    [[nodiscard]] JsonError error(std::string_view message) const;

private:
    void skip_ws();
    [[nodiscard]] Read<std::string> parse_string_token();
    [[nodiscard]] Read<std::string_view> parse_number_token();
    // A number token as a double: overflow refused, underflow a signed zero.
    [[nodiscard]] Read<double> number_value(std::string_view token) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool first_in_container_ = false;
};

// One member of a record: its name, whether it must occur, and its value reader.
struct Member {
    std::string_view name;
    bool required;
    std::function<Read<void>(Reader&)> read;
};

// Reads a record as an object (members in any order, unknown ones skipped,
// duplicates refused, required ones checked in member order) or as an array of
// its members in order. `shape` names it in "invalid type" messages ("struct
// CartesianVector"), `counted_shape` in "invalid length" ones.
[[nodiscard]] Read<void> read_record(Reader& reader, std::string_view shape, std::string_view counted_shape,
                                     std::span<const Member> members);

// "invalid type: <what>, expected <expected>" for a value already held as a tree.
[[nodiscard]] std::string describe(const nlohmann::ordered_json& value);

}  // namespace tarvelo::json
