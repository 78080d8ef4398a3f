#pragma once
// The header of the orbit data messages (OEM and OMM). A plain value.
#include <optional>
#include <string>
#include <vector>

#include "time/modified_julian_date.hpp"

namespace tarvelo::schemas::ccsds {

struct NDMHeader {
    std::vector<std::string> comments;
    std::string message_version;  // verbatim, e.g. "2.0"
    // UTC; absent when the message left it empty, as the public GP catalogue's XML does.
    std::optional<time::ModifiedJulianDate> creation_date;
    std::string originator;
    std::optional<std::string> message_id;      // version 3 messages
    std::optional<std::string> classification;  // version 3 messages

    bool operator==(const NDMHeader&) const = default;
};

}  // namespace tarvelo::schemas::ccsds
