#pragma once
// The regime-cascade tracker: segmentation of sensor streams that interleave several objects.
// Detections that share an epoch form a frame; open tracks predict into each frame with a rolling
// great-circle fit and claim at most one detection each, best likelihood first, through a gate
// that adapts to the track's demonstrated motion. Births run as a cascade over apparent-rate
// bands from slow to fast, so slow objects are paired first and the more ambiguous fast
// pairings see only what is left.
#include <cstddef>
#include <vector>

#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

struct CascadeParameters {
    std::vector<double> rate_bands;  // ascending bounds [rad/s]
    double k_sigma_gate = 5.0;
    double max_gap = 300.0;     // s
    double fit_window = 120.0;  // s
    std::size_t min_count = 2;
};

// Segments one sensor group given as a context in time order (times from the group's first
// detection) with the detections' epochs (equal epochs make a frame's duplicates). Returns index
// lists into the context; detections in no list were claimed by no confirmed track.
[[nodiscard]] std::vector<std::vector<std::size_t>> regime_cascade_segment(
    const MotionContext& context, const std::vector<time::ModifiedJulianDate>& epochs,
    const CascadeParameters& parameters);

}  // namespace tarvelo::estimation
