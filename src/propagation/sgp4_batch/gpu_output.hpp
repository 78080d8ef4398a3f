#pragma once
// Decoding of the buffers the SGP4 GPU kernels leave after one pass over a
// satellite group: per work item six double-single values (x, y, z km; vx, vy, vz
// km/s, each as a high and a low 32-bit float) and one error code. Work items are
// epoch-major: row s at grid epoch k is item k * rows + s.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "frames/reference_frame.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

struct GpuRowResult {
    std::vector<elements::CartesianState> states;  // the epochs that succeeded, in grid order
    std::optional<PropagationError> error;   // the first failure: SatelliteDecayed, or InvalidSGP4State with the message
};

// One entry per row, decoded on the worker pool: states stamped with their grid
// epoch and `frame` (the frame the pass wrote), no acceleration. Code 6 (radius
// below one Earth radius) is a failure like the others: its state is left out and the
// row's error is SatelliteDecayed. Throws std::invalid_argument when the buffers are
// shorter than rows x grid epochs items.
[[nodiscard]] std::vector<GpuRowResult> decode_gpu_output(std::span<const float> output,
                                                          std::span<const std::int32_t> codes,
                                                          std::span<const time::ModifiedJulianDate> grid,
                                                          std::size_t rows, frames::ReferenceFrame frame,
                                                          const std::string& message);

}  // namespace tarvelo::propagation
