#pragma once
// The line writer of every KVN message: one keyword or comment line per call,
// lines separated by one line feed. A text holding a control character would
// break its line and forge keywords, so the first such text fails the message.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "schemas/ccsds/ndm_error.hpp"

namespace tarvelo::schemas::ccsds {

// Seven significant digits, ties to even: "7.000000E3", "-1.230000E-3";
// "NaN", "inf", "-inf".
[[nodiscard]] std::string format_kvn_scientific(double value);
// Fixed notation with `decimals` digits after the point, ties to even.
[[nodiscard]] std::string format_kvn_fixed(double value, int decimals);
// The shortest text that reads back to the same double: "6678.137", "1.5E-5",
// "-0"; "NaN", "inf", "-inf".
[[nodiscard]] std::string format_ndm_real(double value);
// The shortest text of `value` * `scale` that reads back, divided by `scale`,
// to `value` exactly (km written as m, km^2 as m^2).
[[nodiscard]] std::string format_ndm_scaled(double value, double scale);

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
    // The text with its final line feed, or the first text that could not be written.
    [[nodiscard]] std::expected<std::string, NdmError> finish() &&;

private:
    void start_line();
    void check(std::string_view keyword, std::string_view text);
    std::string text_;
    bool started_ = false;
    std::optional<NdmError> error_;
};

}  // namespace tarvelo::schemas::ccsds
