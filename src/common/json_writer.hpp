#pragma once
// Compact JSON text: members in the caller's order, no whitespace, floats in
// shortest round-trip form and non-finite floats as null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::json {

// The JSON number text of a double: plain notation for decimal exponents -5..15
// (integral values keep ".0"), otherwise "1.5e-7" / "1e+16"; "null" when not finite.
[[nodiscard]] std::string float_text(double value);

// Appends the value in JSON form.
void append_float(std::string& out, double value);
void append_optional_float(std::string& out, std::optional<double> value);
void append_string(std::string& out, std::string_view text);

// Writes the members of one object: opens with '{', separates with ',', closes with '}'.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    ~ObjectWriter() { out_.push_back('}'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // Writes the name and ':'; the caller appends the value.
    std::string& key(std::string_view name);

private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace tarvelo::json
