/*
 * Turns doubles and strings into compact JSON text appended to a caller's string, and ObjectWriter
 * places the separators between object members. float_text reshapes the scientific form from
 * std::to_chars into plain or exponent notation; key writes names through append_string.
 */
#include "common/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarvelo::json {

std::string float_text(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // e.g. 1234.5 as "1.2345e+03".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    // "d.ddde+XX": split into sign, digits and decimal exponent of the first digit.
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e_at = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_at);
    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    // atoi takes the sign and leading zeros, so "e-07" gives -7.
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

    std::string out = negative ? "-" : "";
    // Plain notation: digits "12345" with exponent 3 give integral 4 and "1234.5"; digits "1" with
    // exponent 2 give "100.0"; exponent -3 with digits "15" gives "0.0015".
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto integral = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= integral) {
                out += digits;
                out.append(integral - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, integral);
                out += '.';
                out += digits.substr(integral);
            }
        }
        return out;
    }
    // Outside the range, 1.5e-07 becomes "1.5e-7": the exponent loses its leading zeros.
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return out;
}

void append_float(std::string& out, double value) { out += float_text(value); }

void append_optional_float(std::string& out, std::optional<double> value) {
    if (value) append_float(out, *value);
    else out += "null";
}

void append_string(std::string& out, std::string_view text) {
    constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[(c >> 4) & 0xF]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

std::string& ObjectWriter::key(std::string_view name) {
    // Every key after the first is preceded by a comma, so the caller appends exactly one value
    // after each key.
    if (!first_) out_.push_back(',');
    first_ = false;
    append_string(out_, name);
    out_.push_back(':');
    return out_;
}

}  // namespace tarvelo::json
