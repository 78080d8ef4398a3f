#include "data/validation.hpp"

#include "eop/validators.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tarvelo::data {
namespace {

constexpr std::string_view space = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        const auto start = line.find_first_not_of(space);
        if (start == std::string_view::npos) return out;
        line.remove_prefix(start);
        const auto end = std::min(line.find_first_of(space), line.size());
        out.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

std::optional<double> number(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool three_numbers(std::string_view line) {
    const auto parts = tokens(line);
    if (parts.size() < 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!number(parts[i])) return false;
    return true;
}

class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next() {
        if (done_) return std::nullopt;
        const auto end = rest_.find('\n');
        std::string_view line = rest_.substr(0, end);
        if (end == std::string_view::npos) done_ = true;
        else rest_.remove_prefix(end + 1);
        ++number_;
        return line;
    }
    [[nodiscard]] std::size_t number() const { return number_; }

private:
    std::string_view rest_;
    bool done_ = false;
    std::size_t number_ = 0;
};

bool is_html(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const auto first = body.find_first_not_of(space);
    return first != std::string_view::npos && body[first] == '<';
}

}  // namespace

std::expected<void, std::string> validate_horizons_text(std::string_view text) {
    Lines lines(text);
    bool in_section = false;
    std::optional<double> previous;
    std::size_t records = 0;
    while (auto line = lines.next()) {
        const std::string_view trimmed = trim(*line);
        if (trimmed == "$$EOE") break;
        if (!in_section) {
            in_section = trimmed == "$$SOE";
            continue;
        }
        if (trimmed.empty()) continue;
        const std::size_t at = lines.number();
        const auto epoch_tokens = tokens(trimmed);
        const auto epoch = number(epoch_tokens.front());
        if (!epoch) return std::unexpected(fmt::format("line {}: the record's epoch is not a number", at));
        if (previous && *epoch <= *previous)
            return std::unexpected(fmt::format("line {}: the epochs are not in ascending order", at));
        for (int k = 0; k < 2; ++k) {
            const auto vector_line = lines.next();
            if (!vector_line || !three_numbers(*vector_line))
                return std::unexpected(fmt::format("line {}: a record line needs three numbers", lines.number()));
        }
        previous = epoch;
        ++records;
    }
    if (records < 2) return std::unexpected(std::string("no $$SOE section with at least two records"));
    return {};
}

std::expected<void, std::string> validate_download(std::string_view name, long status, std::string_view body) {
    if (status != 200) return std::unexpected(fmt::format("HTTP status {}", status));
    if (body.empty()) return std::unexpected(std::string("the response body is empty"));
    if (is_html(body)) return std::unexpected(std::string("the response is an HTML page, not the data file"));
    if (body.find('\0') != std::string_view::npos) return std::unexpected(std::string("the response is not a text file"));
    if (name == "sun.441" || name == "moon.441") {
        if (auto checked = validate_horizons_text(body); !checked)
            return std::unexpected(fmt::format("not a valid Horizons ephemeris: {}", checked.error()));
        return {};
    }
    // The Earth-orientation, leap-second, space-weather and solar-index tables are
    // checked by their own readers.
    return eop::validate_managed_file(name, body);
}

}  // namespace tarvelo::data
