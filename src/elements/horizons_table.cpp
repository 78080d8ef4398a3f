/*
 * Parses the Horizons state-vector text with a small state machine. take() moves expect_ from
 * Section to Epoch, then Position and Velocity for each record and back to Epoch, and to Done at
 * "$$EOE". finish() then checks what was collected. The reader keeps only the growing table and a
 * 1-based line counter, so lines can come from a stream or, through parse_horizons_table, from a
 * whole string. Numbers pass through decimal(), which accepts only finite plain decimals.
 */
#include "elements/horizons_table.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "elements/text_util.hpp"

namespace tarvelo::elements {
namespace {

// A finite decimal number: optional sign, digits with an optional fraction and exponent.
std::optional<double> decimal(std::string_view token) {
    // The character filter rejects words such as "nan" or "inf". A leading '+' is stripped because
    // from_chars refuses it, and "++1" or a lone "+" fails. For example, "+1.5e3" gives 1500.
    if (token.empty() || token.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return std::nullopt;
    if (token.front() == '+') token.remove_prefix(1);
    if (token.empty() || token.front() == '+') return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token must be consumed, so "1.2.3" fails, and an overflow such as "1e400" fails on
    // ec.
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

HorizonsParseError invalid(std::size_t line, std::string reason) {
    return {HorizonsParseError::Kind::InvalidRecord, line, std::move(reason)};
}

}  // namespace

std::string HorizonsParseError::describe() const {
    return line == 0 ? reason : fmt::format("line {}: {}", line, reason);
}

// The capacity is only a reservation hint; the vectors grow past it.
HorizonsTableReader::HorizonsTableReader(std::size_t capacity) {
    table_.julian_dates.reserve(capacity);
    table_.positions.reserve(capacity);
    table_.velocities.reserve(capacity);
    table_.lines.reserve(capacity);
}

std::expected<Eigen::Vector3d, HorizonsParseError> HorizonsTableReader::vector_line(std::string_view line) const {
    Eigen::Vector3d v;
    for (int k = 0; k < 3; ++k) {
        const auto value = decimal(detail::next_token(line));
        // Tokens after the third are ignored. The error names the line just counted by take.
        if (!value) return std::unexpected(invalid(line_, "a record line needs three numbers"));
        v[k] = *value;
    }
    return v;
}

std::expected<bool, HorizonsParseError> HorizonsTableReader::take(std::string_view line) {
    // Every line is counted before the switch, including ignored ones, so the numbers stored and
    // reported are 1-based file lines.
    ++line_;
    switch (expect_) {
        case Expect::Done:
            return false;
        case Expect::Section:
        case Expect::Epoch: {
            const std::string_view trimmed = detail::trim(line);
            // "$$EOE" also ends input before "$$SOE", leaving an empty table that finish rejects.
            if (trimmed == "$$EOE") {
                expect_ = Expect::Done;
                return false;
            }
            if (expect_ == Expect::Section) {
                if (trimmed == "$$SOE") expect_ = Expect::Epoch;
                return true;
            }
            // Blank lines are skipped only between records; a blank line inside a record fails as
            // a vector line.
            if (trimmed.empty()) return true;
            std::string_view rest = trimmed;
            const auto jd = decimal(detail::next_token(rest));
            if (!jd) return std::unexpected(invalid(line_, "the record's epoch is not a number"));
            // For a moment the epochs run ahead of positions and velocities; finish refuses input
            // that ends mid-record.
            table_.julian_dates.push_back(*jd);
            table_.lines.push_back(line_);
            expect_ = Expect::Position;
            return true;
        }
        case Expect::Position: {
            auto r = vector_line(line);
            if (!r) return std::unexpected(std::move(r.error()));
            table_.positions.push_back(*r);
            expect_ = Expect::Velocity;
            return true;
        }
        case Expect::Velocity: {
            auto v = vector_line(line);
            if (!v) return std::unexpected(std::move(v.error()));
            table_.velocities.push_back(*v);
            expect_ = Expect::Epoch;
            return true;
        }
    }
    return true;
}

std::expected<HorizonsTable, HorizonsParseError> HorizonsTableReader::finish() && {
    if (expect_ == Expect::Position || expect_ == Expect::Velocity)
        return std::unexpected(invalid(line_ + 1, "the file ends inside a record"));
    // size() counts epochs, which equal the vector counts once a mid-record end has been refused.
    if (table_.size() < 2)
        return std::unexpected(HorizonsParseError{HorizonsParseError::Kind::MissingSection, 0,
                                                  "no $$SOE section with at least two records"});
    return std::move(table_);
}

std::expected<HorizonsTable, HorizonsParseError> parse_horizons_table(std::string_view text) {
    // About 420 bytes per record are assumed; empty text reserves nothing.
    HorizonsTableReader reader(text.size() / 420);
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is taken whole, and a final '\n' feeds no trailing empty line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto more = reader.take(line);
        if (!more) return std::unexpected(more.error());
        // Reading stops at "$$EOE"; the rest of the text is never scanned.
        if (!*more) break;
    }
    return std::move(reader).finish();
}

}  // namespace tarvelo::elements
