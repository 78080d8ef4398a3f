#pragma once
// One object is seen at most once by one sensor at one instant: two detections of one sensor at
// one instant that lie apart by more than their noise are two objects' (two closer are one
// object's detection delivered twice). Candidates never join two such detections.
#include <span>

#include "bodies/sensor/observation.hpp"

namespace tarvelo::estimation {

// Whether a and b are of one sensor (its id and position, within a metre) at one instant.
[[nodiscard]] bool seen_together(const bodies::Observation& a, const bodies::Observation& b);

// Whether a and b are of one sensor (its id and position, within a metre) at one instant and lie
// more than three times their summed noise apart in angle, or in range where both measure it.
[[nodiscard]] bool two_objects_at_once(const bodies::Observation& a, const bodies::Observation& b);

// How many times their noise a and b lie apart: the angle between them over the larger of their
// angular noises, combined in quadrature with their range difference over the larger range noise
// where both measure range; 0 where either lacks its angles.
[[nodiscard]] double sigmas_apart(const bodies::Observation& a, const bodies::Observation& b);

// Whether any two of the observations are two_objects_at_once.
[[nodiscard]] bool holds_two_objects_at_once(std::span<const bodies::Observation> observations);

// Whether two of the tracks (each one tracklet's observations) are one sensor's over the same
// time: each holds a detection strictly inside the other's time extent, of the other's sensor id,
// made within a kilometre of where the other's observer stood then. One object seen by one sensor
// makes one track at a time; one track cut in two gives tracks that follow each other, and two
// tracks interleaved in time are two objects flying close together, whatever orbit fits them both.
[[nodiscard]] bool holds_two_tracks_at_once(std::span<const std::span<const bodies::Observation>> tracks);

}  // namespace tarvelo::estimation
