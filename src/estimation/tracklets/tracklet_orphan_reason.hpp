#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// Why tracklet formation could not place an observation in an arc.
enum class TrackletOrphanReason : std::uint8_t {
    UnsupportedMeasurement = 0,
    ConflictingDelivery = 1,
    ArcBelowMinimum = 2,
    Unsegmented = 3
};

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(TrackletOrphanReason) {
    using enum TrackletOrphanReason;
    return std::to_array<EnumMember<TrackletOrphanReason>>({{UnsupportedMeasurement, "UnsupportedMeasurement"},
                                                            {ConflictingDelivery, "ConflictingDelivery"},
                                                            {ArcBelowMinimum, "ArcBelowMinimum"},
                                                            {Unsegmented, "Unsegmented"}});
}

[[nodiscard]] constexpr std::string_view to_string(TrackletOrphanReason value) { return enum_text(value); }

// Whether the orphan may still join an arc once its neighbours arrive (ArcBelowMinimum,
// Unsegmented); the other reasons depend only on the observation itself.
[[nodiscard]] constexpr bool is_retryable(TrackletOrphanReason reason) {
    return reason == TrackletOrphanReason::ArcBelowMinimum || reason == TrackletOrphanReason::Unsegmented;
}

}  // namespace tarvelo::estimation
