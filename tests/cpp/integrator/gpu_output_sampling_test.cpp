// How the GPU batch integrator takes its output epochs from the state grid, the Hermite
// between two rows, and the environment switches of its drag passes.
#include <cstdlib>

#include <gtest/gtest.h>

#include "integrator_fixture.hpp"
#include "propagation/batch_integrator/gpu_drag_passes.hpp"
#include "propagation/batch_integrator/gpu_output_sampling.hpp"

namespace tarvelo::propagation {
namespace {

using test::T0;

std::vector<time::ModifiedJulianDate> epochs_every(double seconds, std::size_t count, double last = -1.0) {
    std::vector<time::ModifiedJulianDate> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(T0.add_nanoseconds(std::llround(i * seconds * 1e9)));
    if (last >= 0.0) out.push_back(T0.add_nanoseconds(std::llround(last * 1e9)));
    return out;
}

TEST(GpuOutputSampling, PlansDirectOnlyWithDragAndOnGrid) {
    const double h = 30.0;
    const auto grid = epochs_every(h, 20);            // rows 0 .. 19, n + 8 = 19
    const auto on_grid = epochs_every(60.0, 10);      // rows 0, 2, .. 18
    const auto off_grid = epochs_every(60.0, 9, 545.0);  // 545 s lies between rows 18 and 19

    const auto direct = plan_output_sampling(grid, on_grid, T0, h, true);
    ASSERT_TRUE(std::holds_alternative<DirectSampling>(direct));
    EXPECT_EQ(std::get<DirectSampling>(direct).index, (std::vector<std::uint32_t>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));

    struct Case {
        const std::vector<time::ModifiedJulianDate>* outputs;
        bool drag;
        std::vector<std::uint32_t> gather;
    };
    const Case cases[] = {
        // Without drag the plan always brackets: an interior grid epoch k takes (k, k + 1).
        {&on_grid, false, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        // An epoch off the grid by more than 1e-6 s makes the whole plan bracketed.
        {&off_grid, true, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const auto& c : cases) {
        const auto plan = plan_output_sampling(grid, *c.outputs, T0, h, c.drag);
        ASSERT_TRUE(std::holds_alternative<BracketedSampling>(plan));
        const auto& b = std::get<BracketedSampling>(plan);
        EXPECT_EQ(b.gather, c.gather);
        EXPECT_EQ(b.at.front(), (std::pair<std::size_t, std::size_t>{0, 0}));  // the start is row 0 alone
        const auto [lo, hi] = b.at.back();
        EXPECT_EQ(b.gather[lo], 18U);
        EXPECT_EQ(b.gather[hi], 19U);
    }
    // The first and last rows are gathered even when no output needs them.
    const auto one = plan_output_sampling(grid, epochs_every(45.0, 1, 45.0), T0, h, false);
    EXPECT_EQ(std::get<BracketedSampling>(one).gather, (std::vector<std::uint32_t>{0, 1, 2, 19}));
}

TEST(GpuOutputSampling, HermiteIsExactForCubicMotion) {
    // p(t) = a + b t + c t^2 + d t^3 per axis: the cubic Hermite through (p, p') at both ends is p.
    const Eigen::Vector3d a(7000.0, -10.0, 3.0), b(1.0, 7.5, -0.2), c(-1e-3, 2e-4, 5e-5), d(1e-7, -3e-8, 2e-8);
    const auto p = [&](double t) -> Eigen::Vector3d { return a + b * t + c * t * t + d * t * t * t; };
    const auto v = [&](double t) -> Eigen::Vector3d { return b + 2 * c * t + 3 * d * t * t; };
    const double t0 = 100.0, dt = 60.0;
    for (const double u : {0.0, 0.25, 0.5, 0.9, 1.0}) {
        const auto [pos, vel] = hermite_position_velocity(p(t0), v(t0), p(t0 + dt), v(t0 + dt), dt, u);
        EXPECT_LT((pos - p(t0 + u * dt)).norm(), 1e-9) << u;
        EXPECT_LT((vel - v(t0 + u * dt)).norm(), 1e-12) << u;
    }
}

TEST(GpuOutputSampling, TablePassesReadOnlyOneToThree) {
    struct Case {
        const char* value;
        unsigned passes;
    };
    for (const Case c : {Case{"1", 1}, Case{"3", 3}, Case{"+2", 2}, Case{"4", 1}, Case{"0", 1}, Case{"x", 1},
                         Case{"", 1}, Case{"-2", 1}}) {
        ::setenv("TARVELO_GPU_NRLMSISE_TABLE_PASSES", c.value, 1);
        EXPECT_EQ(density_table_passes(), c.passes) << c.value;
    }
    ::unsetenv("TARVELO_GPU_NRLMSISE_TABLE_PASSES");
    EXPECT_EQ(density_table_passes(), 1U);
    for (const auto& [value, on] : {std::pair{"1", true}, std::pair{"0", false}, std::pair{"", false}}) {
        ::setenv("TARVELO_GPU_FUSED_NRLMSISE", value, 1);
        EXPECT_EQ(fused_density_requested(), on) << value;
    }
    ::unsetenv("TARVELO_GPU_FUSED_NRLMSISE");
}

}  // namespace
}  // namespace tarvelo::propagation
