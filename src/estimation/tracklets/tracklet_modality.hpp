/*
 * Names the measurement modality shared by every observation of a tracklet, and pairs each member
 * with its text so that to_string can render a value.
 */
#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// The measurement modality common to every observation of a tracklet.
enum class TrackletModality : std::uint8_t {
    // Values are explicit and contiguous from zero, in the same order as the member table below.
    OpticalAngles = 0,
    Radar = 1,
    Bistatic = 2,
    AngleRates = 3,
    RangeOnly = 4,
    DopplerOnly = 5
};

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(TrackletModality) {
    using enum TrackletModality;
    // Entries follow code order, so entry n holds the member whose code is n; a new enumerator
    // needs an entry here too.
    return std::to_array<EnumMember<TrackletModality>>({{OpticalAngles, "OpticalAngles"},
                                                        {Radar, "Radar"},
                                                        {Bistatic, "Bistatic"},
                                                        {AngleRates, "AngleRates"},
                                                        {RangeOnly, "RangeOnly"},
                                                        {DopplerOnly, "DopplerOnly"}});
}

[[nodiscard]] constexpr std::string_view to_string(TrackletModality value) { return enum_text(value); }

}  // namespace tarvelo::estimation
