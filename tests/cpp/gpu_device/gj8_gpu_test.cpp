// Gauss-Jackson 8 on the GPU: the kernel against Kepler's two-body motion, chunking of
// the step march, and the gathered read-back against the full one.
#include <cmath>

#include <gtest/gtest.h>

#include "gpu/gj8_gpu.hpp"

namespace tarvelo::gpu {
namespace {

// Shared by the Kepler reference and the kernel input, so both solve the same two-body problem and
// any gap is integration error.
constexpr double mu_earth = 398600.4415;

// input_of stores the addresses of buffers and epoch_data, so a Run must stay alive and unmoved
// while its input is used.
struct Run {
    const GpuContext* context = nullptr;
    const Gj8GpuResources* resources = nullptr;
    Gj8RunBuffers buffers;
    Buffer epoch_data;
};

// Identity rotation and no Sun, Moon or weather at every force epoch.
std::vector<float> plain_epochs(std::size_t count) {
    std::vector<float> data(48 * count, 0.0F);
    for (std::size_t e = 0; e < count; ++e) {
        data[48 * e + 0] = data[48 * e + 8] = data[48 * e + 16] = 1.0F;
    }
    return data;
}

// Returns nullopt when there is no context, no f64 shader support or no kernel resources; each
// test then skips.
std::optional<Run> make_run(const std::vector<double>& states, std::uint32_t n_steps) {
    Run run;
    run.context = GpuContext::get();
    if (run.context == nullptr || !run.context->shader_f64) return std::nullopt;
    run.resources = gj8_gpu_resources();
    if (run.resources == nullptr) return std::nullopt;
    // Six doubles per satellite, position then velocity, so n is the satellite count.
    const std::size_t n = states.size() / 6;
    const std::vector<float> props(4 * n, 0.0F);
    run.buffers.sat_props = *create_buffer_with(*run.context, "gj8_sat_props", bytes_of(std::span(props)),
                                                WGPUBufferUsage_Storage);
    run.buffers.initial_state = *create_buffer_with(*run.context, "gj8_initial_state", bytes_of(std::span(states)),
                                                    WGPUBufferUsage_Storage);
    run.buffers.history_a = *create_buffer(*run.context, "gj8_history_a", n * 648, WGPUBufferUsage_Storage);
    run.buffers.history_b = *create_buffer(*run.context, "gj8_history_b", n * 648, WGPUBufferUsage_Storage);
    // The epoch table grows with n_steps, so a longer march gets a longer force table.
    const auto epochs = plain_epochs(41 + n_steps);
    run.epoch_data = *create_buffer_with(*run.context, "gj8_epoch_data", bytes_of(std::span(epochs)),
                                         WGPUBufferUsage_Storage);
    return run;
}

Gj8PropagateInput input_of(const Run& run, std::uint32_t n_sats, std::uint32_t n_steps, double h) {
    Gj8PropagateInput in;
    in.context = run.context;
    in.resources = run.resources;
    in.buffers = &run.buffers;
    in.epoch_data = &run.epoch_data;
    in.mu = mu_earth;
    in.r_eq = 6378.1363;
    in.earth_radius = 6378.1363F;
    in.h = h;
    // With degree 0 and only the gravity flag, the kernel sees a point mass, the case kepler
    // solves exactly.
    in.gravity_degree = 0;  // point mass only
    in.force_flags = FLAG_GRAVITY;
    in.n_steps = n_steps;
    in.n_sats = n_sats;
    return in;
}

// Kepler's equation for an elliptic orbit in its plane (x along periapsis).
std::array<double, 6> kepler(double a, double e, double t) {
    // Mean motion n = sqrt(mu/a^3); t is measured from periapsis passage.
    const double n = std::sqrt(mu_earth / (a * a * a));
    const double m = n * t;
    double ea = m;
    // Newton's method on E - e sin E = M, started at E = M, with a fixed fifty iterations and no
    // convergence test.
    for (int i = 0; i < 50; ++i) ea -= (ea - e * std::sin(ea) - m) / (1.0 - e * std::cos(ea));
    const double b = a * std::sqrt(1.0 - e * e);
    const double edot = n / (1.0 - e * std::cos(ea));
    // At t = 0, E = 0 and the state is (a(1-e), 0, 0, 0, b n/(1-e), 0); for a = 7000, e = 0.001
    // that puts x at 6993 km.
    return {a * (std::cos(ea) - e), b * std::sin(ea), 0.0, -a * std::sin(ea) * edot, b * std::cos(ea) * edot, 0.0};
}

std::vector<double> initial_states(const std::vector<std::pair<double, double>>& orbits) {
    std::vector<double> states;
    for (const auto& [a, e] : orbits) {
        // Every satellite starts at its periapsis at t = 0.
        const auto s = kepler(a, e, 0.0);
        states.insert(states.end(), s.begin(), s.end());
    }
    return states;
}

TEST(Gj8Gpu, PointMassRunFollowsKeplerAcrossChunks) {
    const std::vector<std::pair<double, double>> orbits = {{7000.0, 0.001}, {8000.0, 0.1}, {26560.0, 0.7}};
    const auto states = initial_states(orbits);
    constexpr std::uint32_t n_steps = 1001;  // three chunks: 500, 500, 1
    constexpr double h = 20.0;
    auto run = make_run(states, n_steps);
    if (!run) GTEST_SKIP() << "no GPU with f64 shaders";
    auto out = gj8_gpu_propagate(input_of(*run, 3, n_steps, h), {});
    ASSERT_TRUE(out) << out.error().message();
    auto rows = gj8_gpu_readback(*run->context, *out);
    ASSERT_TRUE(rows) << rows.error().message();
    // Each satellite gets n_steps + 9 rows of six doubles: 1001 + 9 = 1010 rows here.
    ASSERT_EQ(rows->size(), 3U * (n_steps + 9) * 6);
    for (std::size_t s = 0; s < orbits.size(); ++s) {
        // Row p lies at time p*h, so 1009 is t = 20180 s; 8 and 9 straddle the end of the start-up
        // rows.
        for (std::uint32_t p : {0U, 8U, 9U, 509U, 1009U}) {
            const auto exact = kepler(orbits[s].first, orbits[s].second, p * h);
            // Rows are laid out satellite by satellite, each block n_steps + 9 rows long.
            const double* row = rows->data() + (s * (n_steps + 9) + p) * 6;
            const double dr = std::hypot(row[0] - exact[0], row[1] - exact[1], row[2] - exact[2]);
            // The HEO's perigee passes with a 20 s step set the bound; circular orbits stay at mm.
            EXPECT_LT(dr, s == 2 ? 1e-2 : 1e-5) << "satellite " << s << " point " << p;
        }
    }

    // The same march in one chunk (1000 steps = two chunks) agrees bit for bit on the shared points.
    auto run2 = make_run(states, 1000);
    auto out2 = gj8_gpu_propagate(input_of(*run2, 3, 1000, h), {});
    ASSERT_TRUE(out2);
    auto rows2 = gj8_gpu_readback(*run->context, *out2);
    ASSERT_TRUE(rows2);
    for (std::size_t s = 0; s < orbits.size(); ++s) {
        for (std::size_t p = 0; p < 1009; ++p) {
            for (std::size_t k = 0; k < 6; ++k) {
                // The second run has 1000 + 9 = 1009 rows a satellite, hence the two strides; only
                // its 1009 rows are compared.
                ASSERT_EQ((*rows)[(s * 1010 + p) * 6 + k], (*rows2)[(s * 1009 + p) * 6 + k]) << s << " " << p;
            }
        }
    }

    // The gather returns exactly the rows it was asked for, in the order asked.
    const std::vector<std::uint32_t> indices = {1009, 0, 9, 500, 9};
    auto sampled = gj8_gpu_sample_output(*run->context, *out, 3, n_steps + 9, indices);
    ASSERT_TRUE(sampled) << sampled.error().message();
    ASSERT_EQ(sampled->size(), 3U * indices.size() * 6);
    for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t o = 0; o < indices.size(); ++o) {
            for (std::size_t k = 0; k < 6; ++k) {
                // Exact equality, since the gathered rows are read from the same output buffer as
                // the full read-back.
                EXPECT_EQ((*sampled)[(s * indices.size() + o) * 6 + k], (*rows)[(s * 1010 + indices[o]) * 6 + k]);
            }
        }
    }
}

TEST(Gj8Gpu, EmptyWindowStillWritesTheStartUpAndOversizeIsRefused) {
    const auto states = initial_states({{7000.0, 0.0}});
    // Zero steps, so the epoch table holds only its fixed part.
    auto run = make_run(states, 0);
    if (!run) GTEST_SKIP() << "no GPU with f64 shaders";
    auto out = gj8_gpu_propagate(input_of(*run, 1, 0, 10.0), {});
    ASSERT_TRUE(out) << out.error().message();
    // Nine rows of six 8-byte doubles: 9 × 48 bytes.
    EXPECT_EQ(out->bytes, 9U * 48);
    auto rows = gj8_gpu_readback(*run->context, *out);
    ASSERT_TRUE(rows);
    // Row 8 is t = 8 × 10 s = 80 s; the circular orbit makes the reference independent of the
    // starting phase.
    const auto exact = kepler(7000.0, 0.0, 80.0);
    EXPECT_NEAR((*rows)[8 * 6], exact[0], 1e-6);
    // An output beyond the device limit is refused before anything is created.
    auto big = gj8_output_bytes(*run->context, 1'000'000, 100'000);
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().message().find("exceeds the device buffer limit"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::gpu
