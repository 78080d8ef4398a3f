/*
 * Gathers the keywords a block's readers never looked up, together with free-text notes. It
 * reports them through the library's warning log once the read is done: one warning per note, then
 * a single warning that lists every collected keyword with its source line.
 */
#include "schemas/ccsds/ignored_keywords.hpp"

#include <algorithm>
#include <string>

#include "common/log.hpp"

namespace tarvelo::schemas::ccsds {

// Calling this for several blocks adds their keywords in call order. Keywords listed in structural
// are left out.
void IgnoredKeywords::collect(const KvnKeywordMap& map, std::span<const std::string_view> structural) {
    for (KvnKeywordMap::Unread& unread : map.unread())
        if (std::ranges::find(structural, unread.keyword) == structural.end()) keywords_.push_back(std::move(unread));
}

void IgnoredKeywords::warn(std::string_view message_kind) const {
    for (const std::string& text : notes_) TARVELO_WARN("tarvelo::schemas::ccsds", "{}: {}", message_kind, text);
    if (keywords_.empty()) return;
    std::string named;
    for (const KvnKeywordMap::Unread& unread : keywords_) {
        if (!named.empty()) named += ", ";
        named += fmt::format("{} (line {})", unread.keyword, unread.source_line);
    }
    TARVELO_WARN("tarvelo::schemas::ccsds", "{}: ignored keywords this reader does not take: {}", message_kind, named);
}

}  // namespace tarvelo::schemas::ccsds
