#pragma once
// Keywords a message reader did not take in. Peers may write keywords this
// library does not read; the readers skip them, and name them in one warning per
// message so that a user sees what was not taken in.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "schemas/ccsds/kvn_keyword_map.hpp"

namespace tarvelo::schemas::ccsds {

class IgnoredKeywords {
public:
    // Adds the map's keywords that no lookup asked for, less `structural` ones
    // that the reader takes from the block's layout instead of the map.
    void collect(const KvnKeywordMap& map, std::span<const std::string_view> structural = {});
    // Something else the reader took in as written but a user should hear of (states
    // outside their segment's span), told with the keywords once the read succeeds.
    void note(std::string text) { notes_.push_back(std::move(text)); }
    // One WARNING naming every collected keyword and its line, one per note; nothing
    // when there are none.
    void warn(std::string_view message_kind) const;

private:
    std::vector<KvnKeywordMap::Unread> keywords_;
    std::vector<std::string> notes_;
};

}  // namespace tarvelo::schemas::ccsds
