/*
 * Screens a downloaded managed file before it may replace the copy on disk. validate_download runs
 * cheap generic checks first (status, empty body, HTML page, NUL byte) and only then the entry's
 * own content check, which also gives the table's span. regression then compares that span with
 * the span the same check reads from the installed copy. Both report a refusal as reason text and
 * acceptance as an empty result.
 */
#include "data/validation.hpp"

#include <fmt/format.h>

#include "common/regular_file.hpp"
#include "data/download_limits.hpp"

namespace tarvelo::data {
namespace {

constexpr std::string_view space = " \t\r\n\f\v";

// True when the first non-whitespace character is '<', after skipping a leading three-byte prefix;
// a body of only whitespace is not HTML.
bool is_html(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const auto first = body.find_first_not_of(space);
    return first != std::string_view::npos && body[first] == '<';
}

}  // namespace

std::expected<std::optional<TableSpan>, std::string> validate_download(const ManagedDataFile& entry, long status,
                                                                       std::string_view body) {
    if (status != 200) return std::unexpected(fmt::format("HTTP status {}", status));
    if (body.empty()) return std::unexpected(std::string("the response body is empty"));
    if (is_html(body)) return std::unexpected(std::string("the response is an HTML page, not the data file"));
    // A NUL byte anywhere marks the body as binary; this runs before the content check, so that
    // check only ever sees NUL-free text.
    if (body.find('\0') != std::string_view::npos) return std::unexpected(std::string("the response is not a text file"));
    // An entry without a check is accepted with no span, and regression then has nothing to
    // compare.
    if (!entry.check_content) return std::nullopt;
    const auto span = entry.check_content(body);
    if (!span) return std::unexpected(span.error());
    return *span;
}

// Any failure to read or parse the installed copy gives no objection, so the new copy is
// installed.
std::optional<std::string> regression(const ManagedDataFile& entry, const std::filesystem::path& installed,
                                      const TableSpan& fresh) {
    if (!entry.check_content) return std::nullopt;
    const auto text = files::read_regular_file(installed.native(), max_data_file_bytes);
    if (!text) return std::nullopt;
    const auto old = entry.check_content(*text);
    if (!old) return std::nullopt;
    // Example: installed rows span 100 to 200; a fresh copy covering 100 to 190 is refused here,
    // while 100 to 200 or 90 to 210 passes both tests.
    if (fresh.last < old->last)
        return fmt::format("the new copy ends at {} {}, before the installed copy (to {} {}); keeping the installed copy",
                           fresh.scale, fresh.last, old->scale, old->last);
    if (fresh.first > old->first)
        return fmt::format(
            "the new copy starts at {} {}, after the installed copy (from {} {}); keeping the installed copy",
            fresh.scale, fresh.first, old->scale, old->first);
    return std::nullopt;
}

}  // namespace tarvelo::data
