/*
 * Tests the double-single WGSL math library, where a hi/lo pair of f32 stands for one wider value,
 * against float64 on the host, along with the GPU helpers it runs on. Each kernel test follows the
 * same path: build_compute_pipeline compiles the kernel as assembled by ds_kernel_source for a
 * fused_product choice, then a buffer is created from a host array. run_passes dispatches one pass
 * and reads the results back into a host array, and value() joins each hi/lo pair into a double
 * for the checks. The last tests check that an invalid shader and an oversized buffer come back as
 * error values, and they check fold_dispatch_2d.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "gpu/compute.hpp"
#include "gpu/shader_sources.hpp"

namespace tarvelo::gpu {
namespace ds_math_test {

// Throws instead of returning null, so a test that needs the device fails with the reason the GPU
// is unavailable rather than dereferencing a null context.
const GpuContext& device() {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr) throw std::runtime_error("no GPU context: " + wgpu_unavailable_reason());
    return *context;
}

// Fails loudly when the packages that give CI its software adapter are missing,
// rather than letting every GPU test go quiet.
TEST(GpuDevice, GuardAdapterIsVulkanWithShaderF64) {
    const GpuContext* context = GpuContext::get();
    ASSERT_NE(context, nullptr) << "no GPU adapter: install mesa-vulkan-drivers, libvulkan1 and the gpu extra ("
                                << wgpu_unavailable_reason() << ")";
    EXPECT_EQ(context->adapter.backend, WGPUBackendType_Vulkan);
    EXPECT_TRUE(context->shader_f64);
    // 128ULL << 20 is 128 MiB in bytes.
    EXPECT_GE(context->max_storage_buffer_binding_size, 128ULL << 20);
}

// Runs the diagnostic kernel once for the given fused_product choice and returns the 11 floats it
// left in its single buffer; any failure in building, uploading or running becomes an exception.
std::array<float, 11> run_diag(bool fused_product) {
    static constexpr BindingKind bindings[] = {BindingKind::Storage};
    auto pipeline = build_compute_pipeline(device(), PipelineLabels::of_stem("ds_diag_test"),
                                           ds_kernel_source(shader_source("ds_diag.wgsl"), fused_product),
                                           "ds_diag_main", bindings);
    if (!pipeline) throw std::runtime_error(pipeline.error().message());
    std::array<float, 11> io{};
    // The upload carries 1.0 at index 10 and zeros elsewhere; the read-back then overwrites io in
    // place, so the returned array is the kernel's output.
    io[10] = 1.0F;
    auto buffer = create_buffer_with(device(), "ds_diag", bytes_of(std::span<const float>(io)),
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    if (!buffer) throw std::runtime_error(buffer.error().message());
    const Pass pass{"ds_diag", &*pipeline, {&*buffer}, 1, 1};
    const ReadBack read{&*buffer, writable_bytes_of(std::span<float>(io))};
    if (auto run = run_passes(device(), "ds_diag_encoder", std::span(&pass, 1), std::span(&read, 1)); !run) {
        throw std::runtime_error(run.error().message());
    }
    return io;
}

// Joins a pair in double so that both words count; for example, value(1.0F, 2^-30) is 1 + 2^-30,
// which a float alone cannot hold.
double value(float hi, float lo) { return static_cast<double>(hi) + static_cast<double>(lo); }

TEST(DsDiag, LibraryAsAssembledForTheDevicePassesEveryCheck) {
    const auto d = run_diag(device().fused_product);
    EXPECT_EQ(d[0], 1.0F);
    EXPECT_EQ(d[1], std::ldexp(1.0F, -30));
    EXPECT_NEAR(value(d[2], d[3]), 1e-3, 1e-10);
    // The float 1e-5F is widened before the sum, so the reference holds exactly what the device
    // added; the 1e-13 tolerance can only be met if the low word is carried.
    const double accum = 1.0 + 100.0 * static_cast<double>(1e-5F);
    EXPECT_NEAR(value(d[4], d[5]), accum, 1e-13);
    // A zero low word would mean the accumulation had collapsed to single precision.
    EXPECT_NE(d[5], 0.0F);
    EXPECT_NEAR(value(d[6], d[7]), static_cast<double>(1e-10F), 1e-14);
    EXPECT_EQ(d[8], 1.0F + std::ldexp(1.0F, -11));
    EXPECT_EQ(d[9], std::ldexp(1.0F, -24));
}

TEST(DsDiag, ProbeMatchesWhatTheFusedProductDoesHere) {
    const auto d = run_diag(true);
    // With the fused variant forced, d[9] must land on 2^-24 exactly when the context reports
    // fused_product, so the detected flag matches what the hardware does.
    EXPECT_EQ(d[9] == std::ldexp(1.0F, -24), device().fused_product);
}

// Every double-single operation on random operands against float64.
constexpr std::string_view ops_kernel = R"(
@group(0) @binding(0) var<storage, read> inputs: array<vec4<f32>>;
@group(0) @binding(1) var<storage, read_write> outputs: array<vec2<f32>>;

@compute @workgroup_size(64)
fn ops_main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= arrayLength(&inputs)) { return; }
    let a = inputs[i].xy;
    let b = inputs[i].zw;
    let sc = ds_sincos(a);
    let o = i * 10u;
    outputs[o + 0u] = ds_add(a, b);
    outputs[o + 1u] = ds_sub(a, b);
    outputs[o + 2u] = ds_mul(a, b);
    outputs[o + 3u] = ds_div(a, b);
    outputs[o + 4u] = ds_sqrt(ds_abs(a));
    outputs[o + 5u] = sc.sn;
    outputs[o + 6u] = sc.cs;
    outputs[o + 7u] = ds_atan2(a, b);
    outputs[o + 8u] = ds_rem_euclid(a, DS_TWO_PI);
    outputs[o + 9u] = ds_pow_two_thirds(ds_abs(a));
}
)";

std::pair<float, float> split(double v) {
    const float hi = static_cast<float>(v);
    return {hi, static_cast<float>(v - static_cast<double>(hi))};
}

TEST(DsMath, RandomOperandsAgreeWithFloat64) {
    static constexpr BindingKind bindings[] = {BindingKind::ReadOnlyStorage, BindingKind::Storage};
    auto pipeline = build_compute_pipeline(device(), PipelineLabels::of_stem("ds_ops"),
                                           ds_kernel_source(ops_kernel, device().fused_product), "ops_main", bindings);
    ASSERT_TRUE(pipeline) << pipeline.error().message();
    // A fixed seed keeps the operands, and so the worst errors, the same from run to run.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> magnitude(-3.0, 3.0);
    std::uniform_real_distribution<double> sign(-1.0, 1.0);
    constexpr std::size_t n = 4096;
    std::vector<double> a(n), b(n);
    std::vector<float> packed;
    for (std::size_t i = 0; i < n; ++i) {
        // Magnitudes are spread evenly in log from 1e-3 to 1e3, each with a random sign.
        a[i] = std::copysign(std::pow(10.0, magnitude(random)), sign(random));
        b[i] = std::copysign(std::pow(10.0, magnitude(random)), sign(random));
        // Round to what a double-single pair holds so that only the arithmetic is tested.
        auto [ah, al] = split(a[i]);
        auto [bh, bl] = split(b[i]);
        a[i] = value(ah, al);
        b[i] = value(bh, bl);
        packed.insert(packed.end(), {ah, al, bh, bl});
    }
    auto in = create_buffer_with(device(), "ds_ops_inputs", bytes_of(std::span<const float>(packed)),
                                 WGPUBufferUsage_Storage);
    ASSERT_TRUE(in);
    // Each operand pair gets ten vec2<f32> results of 8 bytes each, so the results vector below is
    // sized to match at n * 20 floats.
    auto out = create_buffer(device(), "ds_ops_outputs", n * 10 * 8, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    ASSERT_TRUE(out);
    std::vector<float> results(n * 20);
    // n / 64 workgroups of 64 invocations cover 4096 operands exactly, matching
    // @workgroup_size(64).
    const Pass pass{"ds_ops", &*pipeline, {&*in, &*out}, static_cast<std::uint32_t>(n / 64), 1};
    const ReadBack read{&*out, writable_bytes_of(std::span<float>(results))};
    ASSERT_TRUE(run_passes(device(), "ds_ops_encoder", std::span(&pass, 1), std::span(&read, 1)));

    // Result op of item i sits in floats (i*10 + op)*2 and the one after; for example, i = 1 and
    // op = 3 read floats 26 and 27.
    auto got = [&](std::size_t i, int op) { return value(results[(i * 10 + op) * 2], results[(i * 10 + op) * 2 + 1]); };
    double worst[10] = {};
    for (std::size_t i = 0; i < n; ++i) {
        auto rel = [&](int op, double expected, double scale) {
            worst[op] = std::max(worst[op], std::abs(got(i, op) - expected) / scale);
        };
        // Sums and differences are scaled by |a| + |b|, since cancellation makes the plain
        // relative error of a - b unbounded when a ≈ b.
        rel(0, a[i] + b[i], std::abs(a[i]) + std::abs(b[i]));
        rel(1, a[i] - b[i], std::abs(a[i]) + std::abs(b[i]));
        rel(2, a[i] * b[i], std::abs(a[i] * b[i]));
        rel(3, a[i] / b[i], std::abs(a[i] / b[i]));
        rel(4, std::sqrt(std::abs(a[i])), std::sqrt(std::abs(a[i])));
        if (std::abs(a[i]) < 100.0) {  // the angles the kernels meet
            // Sine, cosine and the arctangent are judged by absolute error (scale 1), since their
            // values lie in [-1, 1] or [-π, π].
            rel(5, std::sin(a[i]), 1.0);
            rel(6, std::cos(a[i]), 1.0);
        }
        rel(7, std::atan2(a[i], b[i]), 1.0);
        const double m = 2.0 * M_PI;
        // The reference is the floor-based Euclidean remainder, which lies in [0, 2π), and the
        // error is measured relative to 2π.
        if (std::abs(a[i]) < 100.0) rel(8, a[i] - m * std::floor(a[i] / m), m);
        rel(9, std::pow(std::abs(a[i]), 2.0 / 3.0), std::pow(std::abs(a[i]), 2.0 / 3.0));
    }
    // Everything carries about 48 bits (measured: 5e-15 for sums, sine, cosine and the
    // arctangent, 1e-14 for products and quotients, 3e-13 for the two-thirds power).
    EXPECT_LT(worst[0], 1e-14);
    EXPECT_LT(worst[1], 1e-14);
    EXPECT_LT(worst[2], 1e-13);
    EXPECT_LT(worst[3], 1e-13);
    EXPECT_LT(worst[4], 1e-13);
    EXPECT_LT(worst[5], 2e-14);
    EXPECT_LT(worst[6], 2e-14);
    EXPECT_LT(worst[7], 2e-14);
    EXPECT_LT(worst[8], 1e-13);
    EXPECT_LT(worst[9], 2e-12);
    // Stores each operation's worst error in the test report, so the measured margins can be
    // followed over time.
    for (int op = 0; op < 10; ++op) RecordProperty("worst_" + std::to_string(op), std::to_string(worst[op]));
}

// Edge cases: a slightly negative angle reduces into [0, 2π), the root of zero is
// zero without a division, and sincos equals the two separate functions bit for bit.
constexpr std::string_view edge_kernel = R"(
@group(0) @binding(0) var<storage, read_write> io: array<vec2<f32>>;

@compute @workgroup_size(1)
fn edge_main() {
    let one = io[0].x;
    io[1] = ds_rem_euclid(vec2<f32>(-1e-7 * one, -1e-15 * one), DS_TWO_PI);
    io[2] = ds_sqrt(vec2<f32>(0.0 * one, 0.0));
    let a = vec2<f32>(2.5 * one, 3e-8 * one);
    let sc = ds_sincos(a);
    io[3] = sc.sn;
    io[4] = ds_sin(a);
    io[5] = sc.cs;
    io[6] = ds_cos(a);
}
)";

TEST(DsMath, EdgeCases) {
    static constexpr BindingKind bindings[] = {BindingKind::Storage};
    auto pipeline = build_compute_pipeline(device(), PipelineLabels::of_stem("ds_edge"),
                                           ds_kernel_source(edge_kernel, device().fused_product), "edge_main",
                                           bindings);
    ASSERT_TRUE(pipeline) << pipeline.error().message();
    // Seven vec2 slots take 14 floats; io[0] = 1 is read by the kernel as `one`, so every operand
    // is built from a buffer value at run time.
    std::array<float, 14> io{};
    io[0] = 1.0F;
    auto buffer = create_buffer_with(device(), "ds_edge", bytes_of(std::span<const float>(io)),
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    ASSERT_TRUE(buffer);
    const Pass pass{"ds_edge", &*pipeline, {&*buffer}, 1, 1};
    const ReadBack read{&*buffer, writable_bytes_of(std::span<float>(io))};
    ASSERT_TRUE(run_passes(device(), "ds_edge_encoder", std::span(&pass, 1), std::span(&read, 1)));
    // Slot k lands in floats 2k and 2k+1: slot 1, the reduced angle, is io[2..3]; slot 2, the root
    // of zero, is io[4..5]; slots 3 to 6, the sincos and separate sine and cosine pairs, are
    // io[6..13].
    const double reduced = value(io[2], io[3]);
    EXPECT_GE(reduced, 0.0);
    EXPECT_LT(reduced, 2 * M_PI);
    // 2π - 1e-7 - 1e-15, where the 1e-15 part lies below the 1e-12 tolerance.
    EXPECT_NEAR(reduced, 2 * M_PI - 1e-7, 1e-12);
    EXPECT_EQ(io[4], 0.0F);
    EXPECT_EQ(io[5], 0.0F);
    // Exact float equality, word by word, is what "bit for bit" requires here.
    EXPECT_EQ(io[6], io[8]);
    EXPECT_EQ(io[7], io[9]);
    EXPECT_EQ(io[10], io[12]);
    EXPECT_EQ(io[11], io[13]);
}

TEST(GpuErrors, InvalidShaderIsAnErrorValue) {
    static constexpr BindingKind bindings[] = {BindingKind::Storage};
    auto pipeline =
        build_compute_pipeline(device(), PipelineLabels::of_stem("broken"), "fn main( { not WGSL", "main", bindings);
    ASSERT_FALSE(pipeline);
    // The message must name the pipeline label built from the stem "broken".
    EXPECT_NE(pipeline.error().message().find("broken_pipeline"), std::string::npos);
    // The device still works afterwards.
    EXPECT_EQ(run_diag(device().fused_product)[0], 1.0F);
}

TEST(GpuErrors, OverLimitBufferIsDeclinedBeforeCreation) {
    // Four bytes over the binding limit must come back as an error value naming that limit.
    auto buffer = create_buffer(device(), "too_big", device().max_storage_buffer_binding_size + 4,
                                WGPUBufferUsage_Storage);
    ASSERT_FALSE(buffer);
    EXPECT_NE(buffer.error().message().find("exceeds the device limit"), std::string::npos);
}

TEST(FoldDispatch, FoldsRowsOf65535Groups) {
    struct Case {
        std::uint64_t total;
        std::uint32_t gx, gy, width;
    };
    // In every case, width is 256 times groups_x: zero still dispatches one group, 257 needs two,
    // 256·65535 fills one row of 65535 groups, and one more invocation starts a second row.
    for (const auto& c : {Case{0, 1, 1, 256}, Case{256, 1, 1, 256}, Case{257, 2, 1, 512},
                          Case{256ULL * 65535, 65535, 1, 16776960}, Case{256ULL * 65535 + 1, 65535, 2, 16776960}}) {
        const auto d = fold_dispatch_2d(c.total);
        EXPECT_EQ(d.groups_x, c.gx) << c.total;
        EXPECT_EQ(d.groups_y, c.gy) << c.total;
        EXPECT_EQ(d.width, c.width) << c.total;
    }
}

}  // namespace ds_math_test
}  // namespace tarvelo::gpu
