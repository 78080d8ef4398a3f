#pragma once
// Random identifiers of records (element sets, sites, observations).
#include <string>

namespace tarvelo::uuid {

// A new random UUID version 4: 36 characters, lowercase, hyphenated 8-4-4-4-12.
[[nodiscard]] std::string new_v4();

}  // namespace tarvelo::uuid
