#pragma once
// Keywords a message reader did not take in. Peers may write keywords this
// library does not read; the readers skip them, and name them in one warning per
// message so that a user sees what was not taken in.
#include <span>
#include <string_view>
#include <vector>

#include "schemas/ccsds/kvn_keyword_map.hpp"

namespace tarvelo::schemas::ccsds {

class IgnoredKeywords {
public:
    // Adds the map's keywords that no lookup asked for, less `structural` ones
    // that the reader takes from the block's layout instead of the map.
    void collect(const KvnKeywordMap& map, std::span<const std::string_view> structural = {});
    // One WARNING naming every collected keyword and its line; nothing when none.
    void warn(std::string_view message_kind) const;

private:
    std::vector<KvnKeywordMap::Unread> keywords_;
};

}  // namespace tarvelo::schemas::ccsds
