#pragma once
// The per-epoch input block of the GPU Gauss-Jackson 8 integrator: the Earth rotation, Sun and
// Moon, a Julian-date offset and the NRLMSISE-00 inputs, as 48 floats with doubles split into
// (hi, lo) single-precision pairs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "propagation/integrator/run_context.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

inline constexpr std::size_t EPOCH_DATA_STRIDE = 48;

// What the caller wants packed.
struct EpochDataFlags {
    bool sun = false;                  // the Sun is a third body, or SRP or tides are on
    bool moon = false;                 // the Moon is a third body, or tides are on
    std::uint8_t ephemeris_source = 0;  // 1: the Sun and Moon files; otherwise the analytic series
    bool nrlmsise = false;             // drag with NRLMSISE-00
};

// W(xp, yp) R3(GMST82) at a date read as UTC, from finals.1980 without a cache; without the
// table, R3 of the GMST of the date itself. Row by row.
[[nodiscard]] std::array<double, 9> epoch_data_rotation(std::int64_t day, std::int64_t nanoseconds);

// Appends the block of one epoch to `out`. `drag_slot` keeps the prepared space-weather
// inputs from one epoch to the next (empty at first).
void pack_epoch_data(std::vector<float>& out, const time::ModifiedJulianDate& epoch, const EpochDataFlags& flags,
                     std::optional<DragInputsSlot>& drag_slot);

// Whether the space-weather table gives the drag inputs of every UTC day the epochs touch: the
// table's error for the first day it does not cover (or leaves a needed value blank on), which
// fails the call rather than letting the blocks carry default indices.
[[nodiscard]] std::expected<void, eop::EopError> drag_inputs_cover(const std::vector<time::ModifiedJulianDate>& epochs);

// The blocks of consecutive chunks of `chunk_length` epochs, packed in parallel, in epoch order.
[[nodiscard]] std::vector<std::vector<float>> pack_epoch_data_parallel_body(
    const std::vector<time::ModifiedJulianDate>& epochs, std::size_t chunk_length, const EpochDataFlags& flags);

}  // namespace tarvelo::propagation
