#include "data/validation.hpp"

#include <fmt/format.h>

namespace tarvelo::data {
namespace {

constexpr std::string_view space = " \t\r\n\f\v";

bool is_html(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const auto first = body.find_first_not_of(space);
    return first != std::string_view::npos && body[first] == '<';
}

}  // namespace

std::expected<void, std::string> validate_download(const ManagedDataFile& entry, long status, std::string_view body) {
    if (status != 200) return std::unexpected(fmt::format("HTTP status {}", status));
    if (body.empty()) return std::unexpected(std::string("the response body is empty"));
    if (is_html(body)) return std::unexpected(std::string("the response is an HTML page, not the data file"));
    if (body.find('\0') != std::string_view::npos) return std::unexpected(std::string("the response is not a text file"));
    if (entry.check_content) return entry.check_content(body);
    return {};
}

}  // namespace tarvelo::data
