#pragma once
// The line writer of every KVN message: one keyword or comment line per call,
// lines separated by one line feed, no line feed after the last.
#include <string>
#include <string_view>

namespace tarvelo::schemas::ccsds {

// Seven significant digits, ties to even: "7.000000E3", "-1.230000E-3";
// "NaN", "inf", "-inf".
[[nodiscard]] std::string format_kvn_scientific(double value);
// Fixed notation with `decimals` digits after the point, ties to even.
[[nodiscard]] std::string format_kvn_fixed(double value, int decimals);

class KvnWriter {
public:
    void write_text(std::string_view keyword, std::string_view text);
    void write_f64(std::string_view keyword, double value);
    void write_f64_units(std::string_view keyword, std::string_view units, double value);
    void write_f64_precision_units(std::string_view keyword, int decimals, std::string_view units, double value);
    // "COMMENT text", or "COMMENT" alone for an empty text.
    void write_comment(std::string_view text);
    // An empty line (the message writers' block separators).
    void write_blank_line() { start_line(); }
    // A line written as given (data rows).
    void write_line(std::string_view line);

    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    [[nodiscard]] std::string take() && { return std::move(text_); }

private:
    void start_line();
    std::string text_;
    bool started_ = false;
};

}  // namespace tarvelo::schemas::ccsds
