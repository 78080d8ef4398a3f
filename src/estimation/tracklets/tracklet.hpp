#pragma once
// A tracklet: an ordered run of observations that one sensor made over a short arc and that
// motion continuity attributes to one object. The grouping is a hypothesis that later stages
// accept by fitting it or discard.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "estimation/tracklets/tracklet_modality.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

// The producers keep the observations of one sensor in ascending epoch order with one
// modality; the record itself checks none of that. Copies are deep.
struct Tracklet {
    std::string id;  // 16 lowercase hexadecimal digits, see tracklet_id
    std::string sensor_id;
    std::vector<bodies::Observation> observations;
    std::optional<std::string> satellite_id;
    TrackletModality modality = TrackletModality::OpticalAngles;

    // Takes the observations in the given order (neither sorted nor checked) and derives the
    // identifier and the attribution. Never fails.
    [[nodiscard]] static Tracklet make(std::string sensor_id, std::vector<bodies::Observation> observations,
                                       TrackletModality modality);

    [[nodiscard]] Tracklet clone() const { return *this; }

    [[nodiscard]] bool empty() const { return observations.empty(); }
    // The epochs of the first and the last stored observation (stored order, not extremes).
    [[nodiscard]] std::optional<time::ModifiedJulianDate> start_epoch() const;
    [[nodiscard]] std::optional<time::ModifiedJulianDate> end_epoch() const;
    // End minus start by the epoch subtraction, which converts the start into the end's time
    // system and fails when the tables cannot; nothing when empty.
    [[nodiscard]] std::optional<std::expected<time::TimeSpan, time::EopError>> duration() const;
};

// 64-bit FNV-1a over the sensor id and then each observation id, a 0x1F byte mixed in before
// every part after the first (an empty part still takes its separator), as 16 lowercase
// hexadecimal digits. Neither the modality nor any attribution enters it, and reordering the
// observations changes it.
[[nodiscard]] std::string tracklet_id(std::string_view sensor_id, const std::vector<bodies::Observation>& observations);

// The observed-satellite tag shared by every tagged observation; nothing when none carries one
// or two tags differ. The expected-satellite tag plays no part.
[[nodiscard]] std::optional<std::string> tracklet_attribution(const std::vector<bodies::Observation>& observations);

}  // namespace tarvelo::estimation
