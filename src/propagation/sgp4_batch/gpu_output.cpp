/*
 * Turns the float output and error codes of one GPU pass into per-row state lists, after checking
 * that the buffers hold rows × epochs items. Rows are decoded in parallel, each value being the
 * sum of a high and a low float. Failed items are left out of the row's states, and only the row's
 * first failure becomes its error.
 */
#include "propagation/sgp4_batch/gpu_output.hpp"

#include <stdexcept>

#include "parallel/pool.hpp"
#include "propagation/sgp4_batch/batch_kernel.hpp"

namespace tarvelo::propagation {

std::vector<GpuRowResult> decode_gpu_output(std::span<const float> output, std::span<const std::int32_t> codes,
                                            std::span<const time::ModifiedJulianDate> grid, std::size_t rows,
                                            frames::ReferenceFrame frame, const std::string& message) {
    const std::size_t epochs = grid.size();
    const std::size_t items = rows * epochs;
    if (codes.size() < items || output.size() < 12 * items) {
        throw std::invalid_argument("decode_gpu_output: buffers shorter than rows x epochs work items");
    }
    auto value = [&](std::size_t i) {
        return static_cast<double>(output[i]) + static_cast<double>(output[i + 1]);
    };
    return parallel::parallel_map<GpuRowResult>(rows, [&](std::size_t s) {
        GpuRowResult row;
        row.states.reserve(epochs);
        for (std::size_t k = 0; k < epochs; ++k) {
            // With 3 rows, epoch 2 of row 1 is item 7, and its six values start at float 84.
            const std::size_t i = k * rows + s;
            const std::int32_t code = codes[i];
            if (code != 0) {
                if (!row.error) row.error = batch_code_error(code, message);
                continue;
            }
            const std::size_t o = 12 * i;
            row.states.push_back({grid[k],
                                  {value(o), value(o + 2), value(o + 4)},
                                  elements::CartesianVector{value(o + 6), value(o + 8), value(o + 10)},
                                  std::nullopt,
                                  frame});
        }
        return row;
    });
}

}  // namespace tarvelo::propagation
