#pragma once
// Delivery deduplication: a feed may repeat an observation exactly (a retransmission) or repeat
// its identifier with changed content (a correction). Batch order is no version signal, so a
// disagreeing identifier is set aside whole rather than resolved in favour of one delivery.
#include <vector>

#include "bodies/sensor/observation.hpp"

namespace tarvelo::estimation {

// References into the input list; they live no longer than it.
struct DeduplicatedDeliveries {
    // The first delivery of each identifier whose deliveries are all identical, in order of
    // first appearance.
    std::vector<const bodies::Observation*> accepted;
    // Every delivery of each identifier whose deliveries differ: identifiers in order of first
    // appearance, the deliveries of one identifier in input order.
    std::vector<const bodies::Observation*> conflicting;
};

// Whether two deliveries agree in every field but the identifier and the light-time flag.
// Floats compare numerically (a NaN equals nothing, +0 equals -0), texts byte for byte,
// epochs by days, nanoseconds and time system without conversion.
[[nodiscard]] bool identical_deliveries(const bodies::Observation& a, const bodies::Observation& b);

// Every input observation is either the accepted representative of its identifier, an
// identical later copy of it (dropped), or in `conflicting`. Never fails.
[[nodiscard]] DeduplicatedDeliveries dedupe_observation_deliveries(const std::vector<bodies::Observation>& observations);

}  // namespace tarvelo::estimation
