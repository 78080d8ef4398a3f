/*
 * Formats doubles for KVN and NDM values, and builds a KVN message one line at a time. Each
 * KvnWriter write call first starts a line, which puts a line feed before every line except the
 * first. The keyword and texts also pass through check_writable_text, and only the first failure
 * is kept. Writing continues after a failure, but finish then returns that error in place of the
 * text. On success, finish adds the last line feed.
 */
#include "schemas/ccsds/kvn_writer.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "schemas/ccsds/ndm_text.hpp"

namespace tarvelo::schemas::ccsds {

std::string format_kvn_scientific(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // fmt writes a signed, zero-padded exponent here, such as "7.000000E+03".
    std::string text = fmt::format("{:.6E}", value);
    const auto e = text.find('E');
    // atoi reads "+03" as 3 and "-03" as -3, so the exponent is rebuilt without sign padding:
    // "7.000000E3".
    const int exponent = std::atoi(text.c_str() + e + 1);
    text.resize(e + 1);
    return text + std::to_string(exponent);
}

std::string format_kvn_fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

std::string format_ndm_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // fmt's "{}" writes the shortest text that reads back to the same double; only its 'e' is
    // raised below.
    std::string text = fmt::format("{}", value);
    if (const auto e = text.find('e'); e != std::string::npos) text[e] = 'E';
    return text;
}

std::string format_ndm_scaled(double value, double scale) {
    const double scaled = value * scale;
    // NaN and infinities skip the search and are written as format_ndm_real writes them.
    if (!std::isfinite(scaled)) return format_ndm_real(scaled);
    // Several doubles near the product may divide back to `value` (the number read among
    // them); the shortest text of those is the one the message carried.
    std::string best;
    double candidate = scaled;
    // Steps four representable doubles down, so the loop below tests the nine neighbours from 4
    // below the product to 4 above it.
    for (int step = 0; step < 4; ++step) candidate = std::nextafter(candidate, -INFINITY);
    for (int step = 0; step <= 8; ++step, candidate = std::nextafter(candidate, INFINITY)) {
        // Only neighbours that divide back to exactly `value` qualify.
        if (candidate / scale != value) continue;
        std::string text = format_ndm_real(candidate);
        // The strict '<' keeps the lowest candidate when two texts have the same length.
        if (best.empty() || text.size() < best.size()) best = std::move(text);
    }
    // When no neighbour divides back exactly, the rounded product is written as computed.
    return best.empty() ? format_ndm_real(scaled) : best;
}

void KvnWriter::start_line() {
    // The line feed comes before each line, not after, so a blank line written first still yields
    // an empty first line.
    if (started_) text_ += '\n';
    started_ = true;
}

void KvnWriter::check(std::string_view keyword, std::string_view text) {
    // Once an error is held, later checks are skipped so that finish reports the first failure.
    if (error_) return;
    if (auto checked = check_writable_text(keyword, text); !checked) error_ = std::move(checked.error());
}

void KvnWriter::write_text(std::string_view keyword, std::string_view text) {
    // The keyword is checked as a text too. The line is written even when a check fails; finish
    // reports the failure.
    check(keyword, keyword);
    check(keyword, text);
    start_line();
    text_.append(keyword).append(" = ").append(text);
}

void KvnWriter::write_f64(std::string_view keyword, double value) { write_text(keyword, format_kvn_scientific(value)); }

void KvnWriter::write_f64_units(std::string_view keyword, std::string_view units, double value) {
    check(keyword, units);
    write_text(keyword, format_kvn_scientific(value));
    // Units follow the value, as in "X = 7.000000E3 [km]". They were checked before the line was
    // written.
    text_.append(" [").append(units).append("]");
}

void KvnWriter::write_f64_precision_units(std::string_view keyword, int decimals, std::string_view units,
                                          double value) {
    check(keyword, units);
    write_text(keyword, format_kvn_fixed(value, decimals));
    text_.append(" [").append(units).append("]");
}

void KvnWriter::write_comment(std::string_view text) {
    // "COMMENT" only names the line in a check error.
    check("COMMENT", text);
    start_line();
    text_.append("COMMENT");
    if (!text.empty()) text_.append(" ").append(text);
}

void KvnWriter::write_line(std::string_view line) {
    // "data line" stands in for a keyword in the error, since data rows have none.
    check("data line", line);
    start_line();
    text_.append(line);
}

std::expected<std::string, NdmError> KvnWriter::finish() && {
    if (error_) return std::unexpected(std::move(*error_));
    // Consumes the writer. A writer with nothing written yields "\n".
    return std::move(text_) + "\n";
}

}  // namespace tarvelo::schemas::ccsds
