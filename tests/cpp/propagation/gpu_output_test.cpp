/*
 * Checks decode_gpu_output, which reads flat device buffers and builds each row's states and
 * error. The buffers hold six components per item, each as a high float plus the float remainder,
 * and one status code per item. Items are epoch-major: with R rows, row r at epoch k is item k·R +
 * r. The tests cover value recovery, dropped states with the row error they set, and empty or
 * too-short input.
 */
#include <gtest/gtest.h>

#include "propagation/sgp4_batch/gpu_output.hpp"

namespace tarvelo::propagation {
namespace {

// Synthetic device output: value v of item i, component c, as a double-single pair.
struct DeviceBuffers {
    // Twelve floats per item: each of the six components as hi, then lo.
    std::vector<float> output;
    std::vector<std::int32_t> codes;
};

// Epochs one minute apart from MJD 60000, with the offset counted in nanoseconds.
std::vector<time::ModifiedJulianDate> grid(std::size_t epochs) {
    std::vector<time::ModifiedJulianDate> out;
    for (std::size_t k = 0; k < epochs; ++k) {
        out.push_back(time::ModifiedJulianDate::from_parts(60000, static_cast<std::int64_t>(k) * 60'000'000'000,
                                                           time::TimeSystem::UTC));
    }
    return out;
}

// Near 7000 a float resolves only about 4.9e-4, so the 1e-9 checks pass only if the decoder adds
// the low float back.
double value_of(std::size_t item, int component) { return 7000.123456789 + 10.0 * item + component + 1e-7 * component; }

DeviceBuffers synthetic(std::size_t items) {
    DeviceBuffers b;
    b.codes.assign(items, 0);
    for (std::size_t i = 0; i < items; ++i) {
        for (int c = 0; c < 6; ++c) {
            const double v = value_of(i, c);
            const float hi = static_cast<float>(v);
            // lo keeps the rounding error of hi.
            const float lo = static_cast<float>(v - static_cast<double>(hi));
            b.output.push_back(hi);
            b.output.push_back(lo);
        }
    }
    return b;
}

TEST(GpuOutput, DecodesDoubleSinglePairsEpochMajor) {
    const auto b = synthetic(6);
    // Six items fill three epochs of two rows.
    const auto rows = decode_gpu_output(b.output, b.codes, grid(3), 2, frames::ReferenceFrame::ITRF, "m");
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].states.size(), 3u);
    // Row 1 owns items 1, 3 and 5.
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& st = rows[1].states[k];
        EXPECT_EQ(st.epoch, grid(3)[k]);
        EXPECT_EQ(st.reference_frame, frames::ReferenceFrame::ITRF);
        EXPECT_FALSE(st.acceleration.has_value());
        EXPECT_NEAR(st.position.x, value_of(2 * k + 1, 0), 1e-9);
        EXPECT_NEAR(st.velocity->z, value_of(2 * k + 1, 5), 1e-9);
    }
    EXPECT_FALSE(rows[0].error.has_value());
}

TEST(GpuOutput, FailuresAndDecayedStates) {
    // A decayed state (code 6) is a failure like any other: left out, and the row fails with the decay.
    struct Case {
        std::vector<std::pair<std::size_t, std::int32_t>> codes;  // item, code
        std::size_t states;
        PropagationErrorKind kind;
        const char* message;
    };
    // In each case the error matches the lowest-numbered failing item: item 3's code 1 comes
    // before the decay at item 5, and item 4's code 9 has no text, so it keeps the pass's message.
    const Case cases[] = {
        // The model's codes say what failed, as the single evaluation does; a code without a text
        // keeps the pass's message.
        {{{3, 1}, {5, 6}, {7, 1}}, 7, PropagationErrorKind::InvalidSGP4State, "produced an invalid eccentricity"},
        {{{4, 9}, {6, 2}}, 8, PropagationErrorKind::InvalidSGP4State, "encountered a GPU batch error"},
        {{{2, 6}, {7, 4}}, 8, PropagationErrorKind::SatelliteDecayed,
         "produced a decayed state with radius below one Earth radius"},
        {{{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {7, 6}, {8, 6}, {9, 6}}, 0,
         PropagationErrorKind::SatelliteDecayed, "produced a decayed state with radius below one Earth radius"},
    };
    for (const auto& c : cases) {
        auto b = synthetic(10);
        for (const auto& [item, code] : c.codes) b.codes[item] = code;
        // With one row, each item is one epoch, so the row keeps ten states less the failed ones.
        const auto rows = decode_gpu_output(b.output, b.codes, grid(10), 1, frames::ReferenceFrame::TEME,
                                            "encountered a GPU batch error");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].states.size(), c.states);
        ASSERT_TRUE(rows[0].error.has_value());
        EXPECT_EQ(rows[0].error->kind(), c.kind);
        EXPECT_EQ(rows[0].error->message(), c.message);
    }
}

TEST(GpuOutput, EmptyAndShortBuffers) {
    EXPECT_TRUE(decode_gpu_output({}, {}, grid(5), 0, frames::ReferenceFrame::TEME, "m").empty());
    const auto b = synthetic(3);
    // Two rows over two epochs need four items, but only three are given.
    EXPECT_THROW((void)decode_gpu_output(b.output, b.codes, grid(2), 2, frames::ReferenceFrame::TEME, "m"),
                 std::invalid_argument);
}

}  // namespace
}  // namespace tarvelo::propagation
