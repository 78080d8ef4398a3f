#pragma once
// A candidate span: tracklets hypothesised to belong to one unknown object, named by a hash of its
// member ids so the same members give the same span id in any input order.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

struct UCTCandidateSpan {
    std::string id;                          // "uct-" and 16 lowercase hexadecimal digits
    std::vector<std::string> tracklet_ids;   // ascending by bytes, distinct
    double score = 0.0;                      // pessimistic group score in [0, 1]
    time::ModifiedJulianDate start_epoch;    // earliest member observation
    time::ModifiedJulianDate end_epoch;      // latest member observation

    // End minus start by the epoch subtraction, which fails when the time tables cannot relate
    // the two time systems.
    [[nodiscard]] std::expected<time::TimeSpan, eop::EopError> duration() const { return end_epoch.sub(start_epoch); }
};

// 64-bit FNV-1a fed, for each id of the sorted list in order, the byte 0x1F and the id's bytes;
// as "uct-" and 16 zero-padded lowercase hexadecimal digits.
[[nodiscard]] std::string candidate_span_id(const std::vector<std::string>& sorted_tracklet_ids);

}  // namespace tarvelo::estimation
