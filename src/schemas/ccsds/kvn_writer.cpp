#include "schemas/ccsds/kvn_writer.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tarvelo::schemas::ccsds {

std::string format_kvn_scientific(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text = fmt::format("{:.6E}", value);
    const auto e = text.find('E');
    const int exponent = std::atoi(text.c_str() + e + 1);
    text.resize(e + 1);
    return text + std::to_string(exponent);
}

std::string format_kvn_fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

void KvnWriter::start_line() {
    if (started_) text_ += '\n';
    started_ = true;
}

void KvnWriter::write_text(std::string_view keyword, std::string_view text) {
    start_line();
    text_.append(keyword).append(" = ").append(text);
}

void KvnWriter::write_f64(std::string_view keyword, double value) { write_text(keyword, format_kvn_scientific(value)); }

void KvnWriter::write_f64_units(std::string_view keyword, std::string_view units, double value) {
    write_text(keyword, format_kvn_scientific(value));
    text_.append(" [").append(units).append("]");
}

void KvnWriter::write_f64_precision_units(std::string_view keyword, int decimals, std::string_view units,
                                          double value) {
    write_text(keyword, format_kvn_fixed(value, decimals));
    text_.append(" [").append(units).append("]");
}

void KvnWriter::write_comment(std::string_view text) {
    start_line();
    text_.append("COMMENT");
    if (!text.empty()) text_.append(" ").append(text);
}

void KvnWriter::write_line(std::string_view line) {
    start_line();
    text_.append(line);
}

}  // namespace tarvelo::schemas::ccsds
