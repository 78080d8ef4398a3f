/*
 * Runs a GPU orbit integrator over many satellites, together with the passes around it. Constant
 * tables are uploaded once into lazily built, process-wide resources: the rescaled gravity grid,
 * recurrence factors, integrator weights and NRLMSISE-00 coefficients. One of three integrator
 * pipelines is assembled from shader text, depending on whether drag is off, read from a
 * precomputed density table, or evaluated in single precision inside the kernel. gj8_gpu_propagate
 * splits the steps into chunks, each submitted and awaited on its own, and each chunk reads the
 * history buffer the chunk before it wrote. Separate pipelines build the density table from a
 * preview run's output and gather selected output rows, which are read back as doubles through
 * staging copies.
 */
#include "gpu/gj8_gpu.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "bodies/tables/coefficient_data.hpp"
#include "common/log.hpp"
#include "gpu/shader_sources.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::gpu {
namespace {

constexpr const char* gj8_log_target = "tarvelo::gpu::gj8_gpu";
// D bounds the degree loops of the recurrence-factor table and the gravity grid below.
constexpr std::uint32_t D = gj8_buffer_degree;

// Used as the report callback of ProfileSpan, which calls it only when profiling is switched on by
// the environment.
void report_gj8(std::string_view name, double seconds) {
    TARVELO_DEBUG(gj8_log_target, "[gj8_gpu] {} = {:.3} s", name, seconds);
}

// (n - k)! / (n + k)! as a product of consecutive integers.
double factorial_quotient(int n, int k) {
    // Divides by each of the 2k integers from n - k + 1 to n + k. For k = 0 the loop is empty and
    // the quotient is 1. Example n = 2, k = 1: 1 / (2 * 3) = 1/6.
    double q = 1.0;
    for (int i = n - k + 1; i <= n + k; ++i) q /= static_cast<double>(i);
    return q;
}

// The full normalisation N(n, k) with C(n, k) = N(n, k) * Cbar(n, k).
double full_normalisation(int n, int k) {
    // delta is 1 for order 0 and 2 otherwise. Example: N(2, 0) = sqrt(1 * 5 * 1) = sqrt(5), and
    // N(2, 1) = sqrt(2 * 5 / 6), about 1.291.
    const double delta = k == 0 ? 1.0 : 2.0;
    return std::sqrt(delta * (2.0 * n + 1.0) * factorial_quotient(n, k));
}

// The uniform block of one chunk dispatch. Each double-precision constant travels as a hi/lo float
// pair made by split, and per-chunk values (step count, first step, start-up flag) change between
// chunks.
struct GpuParams {
    std::uint32_t n_sats, n_steps, force_flags, gravity_degree;
    float mu_hi, mu_lo, r_eq_hi, r_eq_lo, omega_earth;
    float mu_sun_hi, mu_sun_lo, mu_moon_hi, mu_moon_lo;
    float srp_pressure_hi, srp_pressure_lo, au_km_hi, au_km_lo;
    float earth_radius, sun_radius, h_hi, h_lo;
    std::uint32_t gravity_buf_stride, chunk_start_step, total_n_steps, startup_epoch_count, do_rk4_startup;
};
// The block is 26 four-byte fields with no padding; the assert catches a field added or removed
// without the size being revised.
static_assert(sizeof(GpuParams) == 104);

// hi is v rounded to float, and lo is the float of what that rounding lost, so f64(hi) + f64(lo)
// recovers v to roughly twice single precision. Example: v = 0.1 gives hi = 0.100000001490116 and
// lo about -1.49e-9.
void split(double v, float& hi, float& lo) {
    hi = static_cast<float>(v);
    lo = static_cast<float>(v - static_cast<double>(hi));
}

// Declares the epoch record that the no-drag and table variants need; the fused variant gets its
// own copy from fast_header instead.
constexpr std::string_view nrlm_epoch_struct = R"(
struct NrlmEpoch {
    doy: f32,
    sec: f32,
    f107a: f32,
    f107: f32,
    ap_a: array<f32, 7>,
}
)";

// Has the same signature as the table and fused drag functions, so whichever one is spliced in
// ahead of gj8.wgsl answers the same call; here it always returns a zero vector.
constexpr std::string_view drag_none = R"(
fn nrlm_drag_accel(pos_teme: vec3<f64>, vel_teme: vec3<f64>, rot_ds: array<vec2<f32>, 9>, epoch: NrlmEpoch,
                   cd: f32, am_drag: f32, omega_earth: f32, r_eq: f64, epoch_idx: u32, sat_idx: u32) -> vec3<f64> {
    return vec3<f64>(0.0lf);
}
)";

// The density of (satellite, force epoch) from the run's table; nothing past its end.
constexpr std::string_view drag_table = R"(
fn nrlm_drag_accel(pos_teme: vec3<f64>, vel_teme: vec3<f64>, rot_ds: array<vec2<f32>, 9>, epoch: NrlmEpoch,
                   cd: f32, am_drag: f32, omega_earth: f32, r_eq: f64, epoch_idx: u32, sat_idx: u32) -> vec3<f64> {
    let n_epochs = gj8_params.startup_epoch_count + gj8_params.total_n_steps - 9u;
    if (n_epochs == 0u || epoch_idx >= n_epochs) { return vec3<f64>(0.0lf); }
    let rho = gj8_density_table[sat_idx * n_epochs + epoch_idx];
    var rot: array<f64, 9>;
    for (var i = 0u; i < 9u; i++) { rot[i] = f64(rot_ds[i].x) + f64(rot_ds[i].y); }
    return drag_from_density(pos_teme, vel_teme, rot, rho, cd, am_drag, omega_earth);
}
)";

// Marks the end of the reusable part of nrlmsise.wgsl. fast_nrlmsise_source ends its slice here,
// and density_pipeline takes all text before it.
constexpr std::string_view drag_marker = "// ─── Drag acceleration via NRLMSISE density (f64 wrapper) ───";

// Single-precision accessors and guarded functions for the NRLMSISE-00 text made f32.
constexpr std::string_view fast_header = R"(
struct NrlmEpoch {
    doy: f32,
    sec: f32,
    f107a: f32,
    f107: f32,
    ap_a: array<f32, 7>,
}
fn nrlm_c(i: u32) -> f32 { return nrlm_coeff[i]; }
fn f32_exp(x: f32) -> f32 {
    if (x > 88.0) { return 3.4028234663852886e38; }
    if (x < -103.0) { return 0.0; }
    return exp(x);
}
fn f32_log(x: f32) -> f32 {
    if (x <= 0.0) { return -3.4028234663852886e38; }
    return log(x);
}
fn f32_sin(x: f32) -> f32 { return sin(x); }
fn f32_cos(x: f32) -> f32 { return cos(x); }
fn f32_pow(x: f32, y: f32) -> f32 {
    if (x <= 0.0) { return 0.0; }
    return pow(x, y);
}
)";

// NRLMSISE-00 in single precision at every force evaluation. The atomic add of 0 keeps the
// compiler from inlining the whole model into the integrator loop.
constexpr std::string_view drag_fused = R"(
fn nrlm_drag_accel(pos_teme: vec3<f64>, vel_teme: vec3<f64>, rot_ds: array<vec2<f32>, 9>, epoch: NrlmEpoch,
                   cd: f32, am_drag: f32, omega_earth: f32, r_eq: f64, epoch_idx: u32, sat_idx: u32) -> vec3<f64> {
    atomicAdd(&nrlm_inline_barrier, 0u);
    var rot: array<f64, 9>;
    for (var i = 0u; i < 9u; i++) { rot[i] = f64(rot_ds[i].x) + f64(rot_ds[i].y); }
    let p = rot_apply(rot, pos_teme);
    let r = f64_norm(p);
    if (r == 0.0lf) { return vec3<f64>(0.0lf); }
    let sphi = p.z / r;
    let height = r - r_eq * f64_sqrt(0.9933056200098587lf / (1.0lf - 0.0066943799901413165lf * (1.0lf - sphi * sphi)));
    if (height >= 1500.0lf) { return vec3<f64>(0.0lf); }
    var inp: NrlmInput;
    inp.alt = f32(height);
    inp.g_lat = asin(clamp(f32(sphi), -1.0, 1.0)) * 57.29577951308232;
    inp.g_long = atan2(f32(p.y), f32(p.x)) * 57.29577951308232;
    inp.doy = epoch.doy;
    inp.sec = epoch.sec;
    inp.lst = epoch.sec / 3600.0 + inp.g_long / 15.0;
    inp.f107a = epoch.f107a;
    inp.f107 = epoch.f107;
    inp.ap_a = epoch.ap_a;
    let rho = f64(nrlmsise_density_kg_m3(inp));
    return drag_from_density(pos_teme, vel_teme, rot, rho, cd, am_drag, omega_earth);
}
)";

// Gathers rows of the integrator output; `first_sat` places a dispatch of a later group of
// satellites, so that each dispatch stays within 65535 workgroups.
constexpr std::string_view sample_output_source = R"(
struct SampleOutputParams {
    n_sats: u32,
    samples_per_sat: u32,
    output_samples: u32,
    first_sat: u32,
}
@group(0) @binding(0) var<storage, read> source_output: array<f64>;
@group(0) @binding(1) var<storage, read> sample_indices: array<u32>;
@group(0) @binding(2) var<storage, read_write> sampled_output: array<f64>;
@group(0) @binding(3) var<uniform> sample_params: SampleOutputParams;

@compute @workgroup_size(256, 1, 1)
fn sample_gj8_output(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= sample_params.n_sats * sample_params.output_samples) { return; }
    let s = sample_params.first_sat + i / sample_params.output_samples;
    let o = i % sample_params.output_samples;
    let src = (s * sample_params.samples_per_sat + sample_indices[o]) * 6u;
    let dst = (sample_params.first_sat * sample_params.output_samples + i) * 6u;
    for (var k = 0u; k < 6u; k++) { sampled_output[dst + k] = source_output[src + k]; }
}
)";

// The density-table program: its bindings and helpers, the f64 model, and the entry point.
constexpr std::string_view density_head = R"(
struct NRLMSISEDensityParams {
    n_sats: u32,
    samples_per_sat: u32,
    density_epochs: u32,
    startup_epoch_count: u32,
    r_eq_earth_hi: f32,
    r_eq_earth_lo: f32,
    dispatch_width: u32,
    first_value: u32,
}
@group(0) @binding(0) var<storage, read> gj8_preview_output: array<f64>;
@group(0) @binding(1) var<storage, read_write> gj8_density_output: array<f64>;
@group(0) @binding(2) var<storage, read> gj8_density_epoch_data: array<f32>;
@group(0) @binding(3) var<uniform> density_params: NRLMSISEDensityParams;
@group(1) @binding(3) var<storage, read> nrlm_coeff: array<f32>;

fn density_row_position(s: u32, row: u32) -> vec3<f64> {
    let o = (s * density_params.samples_per_sat + row) * 6u;
    return vec3<f64>(gj8_preview_output[o], gj8_preview_output[o + 1u], gj8_preview_output[o + 2u]);
}

// Force epoch e: the start, the Dormand-Prince stage nodes between the start-up points
// (linear in position), then the march.
fn density_preview_position(s: u32, e: u32) -> vec3<f64> {
    if (e == 0u) { return density_row_position(s, 0u); }
    if (e < density_params.startup_epoch_count) {
        let j = e - 1u;
        let step = j / 5u;
        let fractions = array<f64, 5>(0.2lf, 0.3lf, 0.8lf, 0.8888888888888888lf, 1.0lf);
        let pa = density_row_position(s, step);
        let pb = density_row_position(s, step + 1u);
        return pa + (pb - pa) * fractions[j % 5u];
    }
    return density_row_position(s, 9u + (e - density_params.startup_epoch_count));
}

fn density_epoch_pair(e: u32, index: u32) -> f64 {
    let b = e * 48u + index;
    return f64(gj8_density_epoch_data[b]) + f64(gj8_density_epoch_data[b + 1u]);
}
)";

// One invocation per (satellite, epoch) value. The index is flattened over a two-dimensional
// dispatch and offset by first_value, so the table can be filled piece by piece. A zero preview
// position, or a height of 1500 km or more, writes zero density, and every other value is clamped
// to be non-negative.
constexpr std::string_view density_entry = R"(
@compute @workgroup_size(256, 1, 1)
fn build_nrlmsise_density_table(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = density_params.first_value + gid.y * density_params.dispatch_width + gid.x;
    let epochs = density_params.density_epochs;
    if (i >= density_params.n_sats * epochs) { return; }
    let s = i / epochs;
    let e = i % epochs;
    let p = density_preview_position(s, e);
    if (dot(p, p) == 0.0lf) {
        gj8_density_output[i] = 0.0lf;
        return;
    }
    var rot: array<f64, 9>;
    for (var k = 0u; k < 9u; k++) { rot[k] = density_epoch_pair(e, 2u * k); }
    let q = vec3<f64>(rot[0] * p.x + rot[1] * p.y + rot[2] * p.z, rot[3] * p.x + rot[4] * p.y + rot[5] * p.z,
                      rot[6] * p.x + rot[7] * p.y + rot[8] * p.z);
    let r = f64_sqrt(dot(q, q));
    let sphi = q.z / r;
    let r_eq = f64(density_params.r_eq_earth_hi) + f64(density_params.r_eq_earth_lo);
    let height = r - r_eq * f64_sqrt(0.9933056200098587lf / (1.0lf - 0.0066943799901413165lf * (1.0lf - sphi * sphi)));
    if (height >= 1500.0lf) {
        gj8_density_output[i] = 0.0lf;
        return;
    }
    let b = e * 48u;
    var inp: NrlmInput;
    inp.alt = height;
    // Single-precision asin and atan2 may be off by thousands of ulps (about 1e-4 rad on some
    // drivers): two f64 Newton steps each bring the angles to double precision.
    let s_lat = clamp(sphi, -1.0lf, 1.0lf);
    var lat = f64(asin(f32(s_lat)));
    var lon = f64(atan2(f32(q.y), f32(q.x)));
    let rxy = f64_sqrt(q.x * q.x + q.y * q.y);
    for (var k = 0; k < 2; k++) {
        let a = f64_sincos(lat);
        if (a.c > 1e-6lf) { lat = lat - (a.s - s_lat) / a.c; }
        let b = f64_sincos(lon);
        if (rxy > 0.0lf) { lon = lon + (q.y * b.c - q.x * b.s) / rxy; }
    }
    inp.g_lat = lat * 57.29577951308232lf;
    inp.g_long = lon * 57.29577951308232lf;
    inp.doy = f64(gj8_density_epoch_data[b + 31u]);
    inp.sec = f64(gj8_density_epoch_data[b + 32u]);
    // Local solar time as the CPU model forms it (not reduced to a day: the model's hour
    // angle factor is not exactly 2 pi / 24, so a reduction would move the value).
    inp.lst = inp.sec / 3600.0lf + inp.g_long / 15.0lf;
    inp.f107a = f64(gj8_density_epoch_data[b + 33u]);
    inp.f107 = f64(gj8_density_epoch_data[b + 34u]);
    for (var k = 0u; k < 7u; k++) { inp.ap_a[k] = f64(gj8_density_epoch_data[b + 35u + k]); }
    gj8_density_output[i] = max(nrlmsise_density_kg_m3(inp), 0.0lf);
}
)";

// Fills every workgroup-size placeholder with 64, the size gj8_gpu_propagate assumes when it
// counts groups as ceil(n_sats / 64).
std::string apply_gj8_workgroup_size(std::string source) {
    constexpr std::string_view marker = "GJ8_WG_SIZE";
    // Resuming the search at the replaced position is enough, because the replacement text cannot
    // contain the marker.
    for (auto at = source.find(marker); at != std::string::npos; at = source.find(marker, at)) {
        source.replace(at, marker.size(), "64");
    }
    return source;
}

constexpr std::string_view low_level_marker = "// ─── Low-level helpers ───";

// The NRLMSISE-00 text between its two markers made single precision, behind the fast header.
std::string fast_nrlmsise_source() {
    // Throws if either marker is missing, so a change to the bundled model text is caught at
    // pipeline build.
    const std::string_view model = shader_source("nrlmsise.wgsl");
    const auto first = model.find(low_level_marker);
    if (first == std::string_view::npos) throw std::logic_error("nrlmsise shader missing low-level marker");
    const auto begin = first + low_level_marker.size();
    const auto second = model.find(drag_marker, begin);
    if (second == std::string_view::npos) throw std::logic_error("nrlmsise shader missing drag marker");
    std::string middle(model.substr(begin, second - begin));
    // The search resumes after the inserted text, so a replacement is never rescanned.
    const auto replace_all = [&middle](std::string_view from, std::string_view to) {
        for (auto at = middle.find(from); at != std::string::npos; at = middle.find(from, at + to.size()))
            middle.replace(at, from.size(), to);
    };
    // The order matters: f64_sqrt must become plain sqrt before the general f64 to f32 rewrite, or
    // it would become f32_sqrt, which fast_header does not define. The lf literal suffixes become
    // f last.
    replace_all("f64_sqrt", "sqrt");
    replace_all("f64", "f32");
    replace_all("lf", "f");
    std::string text(fast_header);
    text += "\n";
    text += low_level_marker;
    text += middle;
    return text;
}

// Concatenates the double-single prefix chosen by the device's fused_product, the force model, the
// drag code of the variant, and gj8.wgsl. Only the fused variant carries the single-precision
// model text; the others get the epoch struct and either the zero or the table drag function.
std::string integrator_source(const GpuContext& context, Gj8Variant variant) {
    std::string text = ds_prefix(context.fused_product);
    text += "\n";
    text += shader_source("force_model.wgsl");
    text += "\n";
    if (variant == Gj8Variant::Fused) {
        text += fast_nrlmsise_source();
        text += "\n";
        text += drag_fused;
    } else {
        text += nrlm_epoch_struct;
        text += variant == Gj8Variant::NoDrag ? drag_none : drag_table;
    }
    text += "\n";
    text += shader_source("gj8.wgsl");
    return apply_gj8_workgroup_size(std::move(text));
}

template <typename T>
GpuResult<Buffer> storage_with(const GpuContext& context, std::string_view label, const std::vector<T>& values) {
    return create_buffer_with(context, label, bytes_of(std::span<const T>(values)), WGPUBufferUsage_Storage);
}

// Needs a device with f64 shaders. Any failed upload or layout logs a warning and yields nothing,
// and gj8_gpu_resources caches that result, so GJ8 then stays unavailable for the rest of the
// process.
std::optional<Gj8GpuResources> build_resources() {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr || !context->shader_f64) return std::nullopt;
    const auto fail = [](const GpuError& error) {
        TARVELO_WARN(gj8_log_target, "[tarvelo gpu] GJ8 tables unavailable: {}", error.message());
        return std::nullopt;
    };
    // The gravity table is rescaled once into the dense grid layout before upload.
    const Gj8GravityGrid grid = gj8_gravity_grid(bodies::egm96_table());
    Gj8GpuResources r;
    auto c = storage_with(*context, "gravity_c", grid.c);
    if (!c) return fail(c.error());
    auto s = storage_with(*context, "gravity_s", grid.s);
    if (!s) return fail(s.error());
    auto pines = storage_with(*context, "pines_norm", gj8_pines_norm());
    if (!pines) return fail(pines.error());
    auto coeff = storage_with(*context, "nrlmsise_coeff", gj8_nrlmsise_coeff());
    if (!coeff) return fail(coeff.error());
    // This span starts here, so it times only the uploads and layouts that follow, ending when the
    // function returns.
    ProfileSpan init("init.total", report_gj8);
    auto weights = storage_with(*context, "gj8_weights", gj8_weights());
    if (!weights) return fail(weights.error());
    auto barrier = storage_with(*context, "gj8_inline_barrier", std::vector<std::uint32_t>{0});
    if (!barrier) return fail(barrier.error());
    auto dummy = storage_with(*context, "gj8_dummy_density_table", std::vector<double>{0.0});
    if (!dummy) return fail(dummy.error());
    using enum BindingKind;
    // Binding kinds in slot order, matching the buffer lists that gj8_gpu_propagate binds. Group 0
    // holds the previous history, output, satellite properties and next history. Group 1 holds
    // epoch data, params, weights, inline barrier and density table. Group 2 holds the four
    // constant tables.
    static constexpr BindingKind bg2[] = {ReadOnlyStorage, ReadOnlyStorage, ReadOnlyStorage, ReadOnlyStorage};
    static constexpr BindingKind bg0[] = {ReadOnlyStorage, Storage, ReadOnlyStorage, Storage};
    static constexpr BindingKind bg1[] = {ReadOnlyStorage, Uniform, ReadOnlyStorage, Storage, ReadOnlyStorage};
    auto l2 = create_bind_group_layout(*context, "force_model_bg2", bg2);
    if (!l2) return fail(l2.error());
    auto l0 = create_bind_group_layout(*context, "gj8_bg0", bg0);
    if (!l0) return fail(l0.error());
    auto l1 = create_bind_group_layout(*context, "gj8_bg1", bg1);
    if (!l1) return fail(l1.error());
    // Results are moved into r only after every upload and layout has succeeded.
    r.gravity_c = std::move(*c);
    r.gravity_s = std::move(*s);
    r.pines_norm = std::move(*pines);
    r.nrlmsise_coeff = std::move(*coeff);
    r.weights = std::move(*weights);
    r.inline_barrier = std::move(*barrier);
    r.dummy_density_table = std::move(*dummy);
    r.force_model_bg2 = *l2;
    r.gj8_bg0 = *l0;
    r.gj8_bg1 = *l1;
    return r;
}

// Returns nullptr on any failure. gj8_pipeline stores the result in a static, so a failed build is
// not retried.
WGPUComputePipeline build_integrator(Gj8Variant variant) {
    const GpuContext* context = GpuContext::get();
    const Gj8GpuResources* r = gj8_gpu_resources();
    if (context == nullptr || r == nullptr) return nullptr;
    const std::string_view name = variant == Gj8Variant::NoDrag         ? "gj8_no_drag"
                                  : variant == Gj8Variant::DensityTable ? "gj8_nrlmsise"
                                                                        : "gj8_nrlmsise_fused";
    const std::string source = integrator_source(*context, variant);
    const PipelineLabels labels{fmt::format("{}_shader", name), "", "gj8_pipeline_layout",
                                fmt::format("{}_pipeline", name)};
    const WGPUBindGroupLayout layouts[] = {r->gj8_bg0, r->gj8_bg1, r->force_model_bg2};
    ProfileSpan span(fmt::format("{}.create_compute_pipeline", name), report_gj8);
    auto pipeline = build_layered_pipeline(*context, labels, source, "gj8_propagate", layouts);
    if (!pipeline) {
        TARVELO_WARN(gj8_log_target, "[tarvelo gpu] GJ8 pipeline unavailable: {}", pipeline.error().message());
        return nullptr;
    }
    return *pipeline;
}

// Keeps its own bind group layout, because that layout is made with the pipeline rather than with
// the shared resources.
struct DensityPipeline {
    WGPUComputePipeline pipeline = nullptr;
    WGPUBindGroupLayout layout = nullptr;
};

const DensityPipeline* density_pipeline() {
    // Built on the first call and kept for the process, a failure included. If the initializer
    // throws, the static is left uninitialized and the next call tries again.
    static const std::optional<DensityPipeline> cell = []() -> std::optional<DensityPipeline> {
        const GpuContext* context = GpuContext::get();
        const Gj8GpuResources* r = gj8_gpu_resources();
        if (context == nullptr || r == nullptr) return std::nullopt;
        const std::string_view model = shader_source("nrlmsise.wgsl");
        const auto marker = model.find(drag_marker);
        if (marker == std::string_view::npos) throw std::logic_error("nrlmsise shader missing drag marker");
        std::string source(density_head);
        source += "\n";
        // Uses the double-precision model text before the drag marker, so the table is computed in
        // f64, unlike the fused variant's f32 model.
        source += model.substr(0, marker);
        source += "\n";
        source += density_entry;
        using enum BindingKind;
        static constexpr BindingKind bindings[] = {ReadOnlyStorage, Storage, ReadOnlyStorage, Uniform};
        auto layout = create_bind_group_layout(*context, "gj8_nrlmsise_density_bg0", bindings);
        if (!layout) {
            TARVELO_WARN(gj8_log_target, "[tarvelo gpu] density pipeline unavailable: {}", layout.error().message());
            return std::nullopt;
        }
        // The force-model tables sit at group 1 in this pipeline. That is where density_head
        // declares nrlm_coeff, at binding 3, the fourth table of that group.
        const WGPUBindGroupLayout layouts[] = {*layout, r->force_model_bg2};
        const PipelineLabels labels{"gj8_nrlmsise_density_shader", "gj8_nrlmsise_density_bg0",
                                    "gj8_nrlmsise_density_pipeline_layout", "gj8_nrlmsise_density_pipeline"};
        ProfileSpan span("density_gpu.create_compute_pipeline", report_gj8);
        auto pipeline = build_layered_pipeline(*context, labels, source, "build_nrlmsise_density_table", layouts);
        if (!pipeline) {
            TARVELO_WARN(gj8_log_target, "[tarvelo gpu] density pipeline unavailable: {}", pipeline.error().message());
            // The layout was created for this pipeline only, so it is released when the pipeline
            // cannot be built.
            context->api->wgpuBindGroupLayoutRelease(*layout);
            return std::nullopt;
        }
        return DensityPipeline{*pipeline, *layout};
    }();
    return cell ? &*cell : nullptr;
}

const ComputePipeline* sample_pipeline() {
    static const std::optional<ComputePipeline> cell = []() -> std::optional<ComputePipeline> {
        const GpuContext* context = GpuContext::get();
        // Requires f64 shaders, because the gather copies f64 output rows.
        if (context == nullptr || !context->shader_f64) return std::nullopt;
        using enum BindingKind;
        static constexpr BindingKind bindings[] = {ReadOnlyStorage, ReadOnlyStorage, Storage, Uniform};
        const PipelineLabels labels{"gj8_sample_output_shader", "gj8_sample_output_bg0",
                                    "gj8_sample_output_pipeline_layout", "gj8_sample_output_pipeline"};
        ProfileSpan span("sample_output.create_compute_pipeline", report_gj8);
        auto pipeline = build_compute_pipeline(*context, labels, sample_output_source, "sample_gj8_output", bindings);
        if (!pipeline) {
            TARVELO_WARN(gj8_log_target, "[tarvelo gpu] GJ8 sampling pipeline unavailable: {}", pipeline.error().message());
            return std::nullopt;
        }
        return *pipeline;
    }();
    return cell ? &*cell : nullptr;
}

GpuResult<std::vector<double>> read_doubles(const GpuContext& context, std::span<const Buffer> staging,
                                            std::uint64_t bytes) {
    // The buffer holds bytes / 8 doubles; any remainder below 8 bytes is not read.
    std::vector<double> values(bytes / 8);
    const std::span<std::byte> dest[] = {writable_bytes_of(std::span<double>(values))};
    ProfileSpan span("propagate.readback_poll_wait", report_gj8);
    if (auto done = read_back(context, staging, dest); !done) return std::unexpected(done.error());
    return values;
}

}  // namespace

// start_ is set only when TARVELO_GPU_PROFILE is present in the environment, with any value.
// Without it the destructor reports nothing.
ProfileSpan::ProfileSpan(std::string name, Report report) : name_(std::move(name)), report_(report) {
    if (std::getenv("TARVELO_GPU_PROFILE") != nullptr) start_ = std::chrono::steady_clock::now();
}

ProfileSpan::~ProfileSpan() {
    if (!start_) return;
    // Reports the wall-clock seconds between construction and scope exit under the span's name.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *start_;
    report_(name_, elapsed.count());
}

// Builds a flat table of recurrence factors at fixed offsets: two per degree from index 0, two per
// (n, m) from offset 70, and a block per degree from offset 2734 with a stride of 37. Slots not
// written stay zero.
std::vector<double> gj8_pines_norm() {
    std::vector<double> out(4103, 0.0);
    for (std::uint32_t n = 2; n <= D; ++n) {
        const double dn = n;
        // Example n = 2: out[0] = 3/2 * sqrt(5/3), about 1.936, and out[1] = 1/2 * sqrt(5), about
        // 1.118.
        out[(n - 2) * 2] = (2.0 * dn - 1.0) / dn * std::sqrt((2.0 * dn + 1.0) / (2.0 * dn - 1.0));
        out[(n - 2) * 2 + 1] = (dn - 1.0) / dn * std::sqrt((2.0 * dn + 1.0) / (2.0 * dn - 3.0));
    }
    for (std::uint32_t n = 2; n <= D; ++n) {
        const int ni = static_cast<int>(n);
        for (std::uint32_t m = 0; m < D; ++m) {
            const int mi = static_cast<int>(m);
            const std::size_t at = 70 + (n * D + m) * 2;
            // The first factor is written only for m < n - 2 and the second only for m < n.
            // Example n = 2, m = 0: the first is skipped, and the second is 3 * N(2, 1) / N(1, 0)
            // = 3 * 1.291 / 1.732, about 2.236.
            if (mi < ni - 2) out[at] = full_normalisation(ni, mi + 1) / full_normalisation(ni - 2, mi + 1);
            if (mi < ni) out[at + 1] = (2.0 * ni - 1.0) * full_normalisation(ni, mi + 1) / full_normalisation(ni - 1, mi);
        }
    }
    for (std::uint32_t n = 2; n <= D; ++n) {
        const double dn = n;
        // Example n = 2: slot 2808 gets sqrt(3), m = 1 gets sqrt(4 * 1) = 2, and m = 2 gets sqrt(5
        // * 0) = 0.
        out[2734 + n * 37] = std::sqrt(dn * (dn + 1.0) / 2.0);
        for (std::uint32_t m = 1; m <= n; ++m) {
            const double dm = m;
            out[2734 + n * 37 + m] = std::sqrt((dn + dm + 1.0) * (dn - dm));
        }
    }
    return out;
}

// Gives 55 coefficients in the labelled order (9, 9, 8, 9 and 20), each as a hi/lo pair, so 110
// floats. The static_assert fails the build if a coefficient is added or dropped.
std::vector<float> gj8_weights() {
    static constexpr double weights[] = {
        // Stormer predictor
        5537111.0 / 3628800, -2302297.0 / 907200, 5347667.0 / 907200, -7830799.0 / 907200, 616621.0 / 72576,
        -5083159.0 / 907200, 2161547.0 / 907200, -537217.0 / 907200, 33953.0 / 518400,
        // Cowell corrector
        33953.0 / 518400, 424759.0 / 453600, -81629.0 / 453600, 11143.0 / 28350, -27533.0 / 72576,
        110563.0 / 453600, -23017.0 / 226800, 5627.0 / 226800, -9829.0 / 3628800,
        // Adams-Bashforth 8
        16083.0 / 4480, -1152169.0 / 120960, 242653.0 / 13440, -296053.0 / 13440, 2102243.0 / 120960,
        -115747.0 / 13440, 32863.0 / 13440, -5257.0 / 17280,
        // Adams-Moulton
        1070017.0 / 3628800, 2233547.0 / 1814400, -2302297.0 / 1814400, 2797679.0 / 1814400, -31457.0 / 22680,
        1573169.0 / 1814400, -645607.0 / 1814400, 156437.0 / 1814400, -33953.0 / 3628800,
        // Dormand-Prince 5(4): a21 .. a65, then b1, b3, b4, b5, b6
        1.0 / 5, 3.0 / 40, 9.0 / 40, 44.0 / 45, -56.0 / 15, 32.0 / 9, 19372.0 / 6561, -25360.0 / 2187,
        64448.0 / 6561, -212.0 / 729, 9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656,
        35.0 / 384, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84};
    static_assert(std::size(weights) == 55);
    std::vector<float> out;
    out.reserve(110);
    for (const double w : weights) push_double_single(out, w);
    return out;
}

Gj8GravityGrid gj8_gravity_grid(const bodies::GravityTable& table) {
    // Both grids are stride x stride, indexed n * stride + m, and stay zero wherever the table
    // supplies nothing.
    Gj8GravityGrid grid{std::vector<double>(gj8_gravity_stride * gj8_gravity_stride, 0.0),
                        std::vector<double>(gj8_gravity_stride * gj8_gravity_stride, 0.0)};
    // Degrees above D or above the table's own maximum are never read.
    const int top = std::min(table.max_degree, static_cast<int>(D));
    for (int n = 0; n <= top; ++n) {
        for (int m = 0; m <= n; ++m) {
            const auto v = static_cast<std::size_t>(table.index(n, m));
            // Skips an (n, m) whose index falls outside either coefficient array, leaving that
            // grid cell zero.
            if (v >= table.c.size() || v >= table.s.size()) continue;
            // Degrees 0 and 1 are copied unchanged; from degree 2 each value is divided by N(n,
            // m). Example: C(2, 0) is divided by sqrt(5).
            const double scale = n < 2 ? 1.0 : full_normalisation(n, m);
            grid.c[n * gj8_gravity_stride + m] = table.c[v] / scale;
            grid.s[n * gj8_gravity_stride + m] = table.s[v] / scale;
        }
    }
    return grid;
}

std::vector<float> gj8_nrlmsise_coeff() {
    namespace t = bodies::tables;
    std::vector<float> out;
    // reserve is only a capacity hint; the length is the sum of the ten tables, appended in this
    // fixed order and narrowed to float.
    out.reserve(3300);
    const auto append = [&out](std::span<const double> values) {
        for (const double v : values) out.push_back(static_cast<float>(v));
    };
    append(t::nrlmsise00_pt);
    append(t::nrlmsise00_pd);
    append(t::nrlmsise00_ps);
    append(t::nrlmsise00_pdl);
    append(t::nrlmsise00_ptl);
    append(t::nrlmsise00_pma);
    append(t::nrlmsise00_ptm);
    append(t::nrlmsise00_pdm);
    append(t::nrlmsise00_sam);
    append(t::nrlmsise00_pavgm);
    return out;
}

const Gj8GpuResources* gj8_gpu_resources() {
    // Built on the first call and kept for the process; an unavailable result is kept too.
    static const std::optional<Gj8GpuResources> cell = build_resources();
    return cell ? &*cell : nullptr;
}

WGPUComputePipeline gj8_pipeline(Gj8Variant variant) {
    // Each variant is built at most once, on its first request, and a nullptr from a failed build
    // is what later calls get.
    if (variant == Gj8Variant::NoDrag) {
        static const WGPUComputePipeline no_drag = build_integrator(Gj8Variant::NoDrag);
        return no_drag;
    }
    if (variant == Gj8Variant::DensityTable) {
        static const WGPUComputePipeline table = build_integrator(Gj8Variant::DensityTable);
        return table;
    }
    static const WGPUComputePipeline fused = build_integrator(Gj8Variant::Fused);
    return fused;
}

GpuResult<std::uint64_t> gj8_output_bytes(const GpuContext& context, std::uint64_t n_sats, std::uint64_t points) {
    // The output must fit both one storage binding and one buffer, so the smaller limit applies.
    const std::uint64_t limit = std::min(context.max_storage_buffer_binding_size, context.max_buffer_size);
    // The comparison divides instead of multiplying, so n_sats * points * row size is checked
    // before it is formed. points == 0 skips the check and gives 0 bytes.
    if (points != 0 && n_sats > limit / (points * gj8_row_bytes)) {
        return std::unexpected(GpuError{fmt::format(
            "GJ8 output of {} satellites x {} points exceeds the device buffer limit of {} bytes", n_sats, points,
            limit)});
    }
    return n_sats * points * gj8_row_bytes;
}

std::vector<Gj8Chunk> gj8_chunks(const GpuContext& context, std::uint32_t n_steps, bool fused) {
    // llvmpipe (lavapipe) ends every loop of an invocation once 65535 loop iterations have
    // run in total; a degree-36 force evaluation takes about 900 (about 1300 with NRLMSISE-00
    // in the kernel), so there each dispatch holds at most 56 evaluations: the 49 of the
    // start-up and 7 steps, then 56 steps (the start-up alone, then 40 steps, when fused).
    const bool software = context.adapter.type == WGPUAdapterType_CPU;
    // Only a CPU adapter gets the short chunks; any other device takes gj8_max_chunk_steps per
    // chunk.
    const std::uint32_t first = software ? (fused ? 0 : 7) : gj8_max_chunk_steps;
    const std::uint32_t later = software ? (fused ? 40 : 56) : gj8_max_chunk_steps;
    // The leading chunk always exists, even with zero steps. Example, software and not fused,
    // n_steps = 100: {0, 7}, {7, 56}, {63, 37}. Fused: {0, 0}, {0, 40}, {40, 40}, {80, 20}, so the
    // start-up runs alone.
    std::vector<Gj8Chunk> chunks{{0, std::min(n_steps, first)}};
    for (std::uint32_t at = chunks.front().steps; at < n_steps; at += later) {
        chunks.push_back({at, std::min(n_steps - at, later)});
    }
    return chunks;
}

GpuResult<Gj8GpuOutput> gj8_gpu_propagate(const Gj8PropagateInput& input, const Gj8DensityTable& density,
                                          bool fused) {
    const GpuContext& context = *input.context;
    const Gj8GpuResources& r = *input.resources;
    ProfileSpan total("propagate.enqueue_total", report_gj8);
    // Each satellite gets 9 output rows more than there are steps, and points is also the row
    // count passed to the shader as total_n_steps.
    const std::uint32_t points = input.n_steps + 9;
    auto bytes = gj8_output_bytes(context, input.n_sats, points);
    if (!bytes) return std::unexpected(bytes.error());
    Gj8GpuOutput out;
    out.bytes = *bytes;
    const bool drag = (input.force_flags & FLAG_DRAG_NRLMSISE) != 0;
    // Without the drag flag, the no-drag variant is chosen whatever fused says.
    const Gj8Variant variant = !drag ? Gj8Variant::NoDrag : fused ? Gj8Variant::Fused : Gj8Variant::DensityTable;
    const WGPUComputePipeline pipeline = gj8_pipeline(variant);
    if (pipeline == nullptr) return std::unexpected(GpuError{"GJ8 pipeline unavailable"});
    // The one-element dummy table fills the density binding when no table is supplied, because the
    // layout requires a buffer in that slot.
    const Buffer* table = &r.dummy_density_table;
    {
        ProfileSpan setup("propagate.buffers_setup", report_gj8);
        // Host values take precedence over a device buffer. An uploaded table is owned by out, so
        // it lives as long as the output it served.
        if (!density.host.empty()) {
            auto uploaded = create_buffer_with(context, "gj8_density_table",
                                               bytes_of(density.host), WGPUBufferUsage_Storage);
            if (!uploaded) return std::unexpected(uploaded.error());
            out.density = std::move(*uploaded);
            table = &out.density;
        } else if (density.device != nullptr) {
            table = density.device;
        }
        // At least 8 bytes, so a run with no rows still has a buffer to bind and read back.
        auto output = create_buffer(context, "gj8_output", std::max<std::uint64_t>(*bytes, 8),
                                    WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        if (!output) return std::unexpected(output.error());
        out.output = std::move(*output);
    }
    ProfileSpan dispatch("propagate.dispatch_all_chunks", report_gj8);
    const std::vector<Gj8Chunk> chunks = gj8_chunks(context, input.n_steps, variant == Gj8Variant::Fused);
    // Sized up front so the &params[i] pointers stored in passes stay valid; growing the vector
    // inside the loop could move them.
    std::vector<Buffer> params(chunks.size());
    std::vector<LayeredPass> passes;
    const Gj8RunBuffers& b = *input.buffers;
    // One workgroup per 64 satellites, rounded up and at least 1, matching the 64 written into the
    // shader.
    const std::uint32_t groups = std::max<std::uint32_t>(1, (input.n_sats + 63) / 64);
    for (std::uint32_t i = 0; i < chunks.size(); ++i) {
        GpuParams p{};
        p.n_sats = input.n_sats;
        p.n_steps = chunks[i].steps;
        p.force_flags = input.force_flags;
        p.gravity_degree = input.gravity_degree;
        split(input.mu, p.mu_hi, p.mu_lo);
        split(input.r_eq, p.r_eq_hi, p.r_eq_lo);
        p.omega_earth = input.omega_earth;
        split(input.mu_sun, p.mu_sun_hi, p.mu_sun_lo);
        split(input.mu_moon, p.mu_moon_hi, p.mu_moon_lo);
        split(input.srp_pressure, p.srp_pressure_hi, p.srp_pressure_lo);
        split(input.au_km, p.au_km_hi, p.au_km_lo);
        p.earth_radius = input.earth_radius;
        p.sun_radius = input.sun_radius;
        split(input.h, p.h_hi, p.h_lo);
        p.gravity_buf_stride = gj8_gravity_stride;
        p.chunk_start_step = chunks[i].first_step;
        // The shader's total_n_steps receives points, the whole run's row count, not this chunk's
        // steps. The table drag variant derives its epoch count from it, as gj8_gpu_density_table
        // does.
        p.total_n_steps = points;
        p.startup_epoch_count = gj8_startup_epoch_count;
        // Only the first chunk runs the start-up.
        p.do_rk4_startup = i == 0 ? 1 : 0;
        auto buffer = create_buffer_with(context, "gj8_params", std::as_bytes(std::span(&p, 1)),
                                         WGPUBufferUsage_Uniform);
        if (!buffer) return std::unexpected(buffer.error());
        params[i] = std::move(*buffer);
        // The histories alternate: each chunk reads what the one before it wrote.
        const Buffer* read = i == 0 ? &b.initial_state : (i % 2 == 1 ? &b.history_a : &b.history_b);
        const Buffer* write = i % 2 == 0 ? &b.history_a : &b.history_b;
        passes.push_back(LayeredPass{
            "gj8_chunk_pass",
            pipeline,
            {BoundGroup{"gj8_bg0_chunk", r.gj8_bg0, {read, &out.output, &b.sat_props, write}},
             BoundGroup{"gj8_bg1_chunk", r.gj8_bg1, {input.epoch_data, &params[i], &r.weights, &r.inline_barrier, table}},
             BoundGroup{"force_model_bg2_instance", r.force_model_bg2,
                        {&r.gravity_c, &r.gravity_s, &r.pines_norm, &r.nrlmsise_coeff}}},
            groups,
            1});
    }
    // One submission per dispatch, each waited for: a cancelled long call (Ctrl-C) stops between
    // two dispatches, under a second of device work, instead of after the whole run.
    for (const LayeredPass& pass : passes) {
        if (auto done = submit_layered_passes(context, "gj8_chunks_encoder", std::span(&pass, 1)); !done)
            return std::unexpected(done.error());
        // Waiting after each submission keeps at most one chunk in flight, so parallel::checkpoint
        // can end the run between chunks.
        wait_for_device(context);
        parallel::checkpoint();
    }
    return out;
}

GpuResult<Buffer> gj8_gpu_density_table(const GpuContext& context, const Gj8GpuOutput& preview, std::uint32_t n_sats,
                                         std::uint32_t points, const Buffer& epoch_data, double r_eq) {
    const DensityPipeline* pipeline = density_pipeline();
    const Gj8GpuResources* r = gj8_gpu_resources();
    if (pipeline == nullptr || r == nullptr) return std::unexpected(GpuError{"GJ8 density pipeline unavailable"});
    ProfileSpan total("density_gpu.enqueue_total", report_gj8);
    std::optional<ProfileSpan> setup(std::in_place, "density_gpu.buffers_setup", report_gj8);
    // The same count the table drag variant computes from total_n_steps, so the integrator and
    // this table agree on the length of each satellite's row.
    const std::uint32_t epochs = gj8_startup_epoch_count + points - 9;
    // Widened to 64 bits before multiplying, so a large satellite-by-epoch product does not wrap.
    const std::uint64_t values = static_cast<std::uint64_t>(n_sats) * epochs;
    auto table = create_buffer(context, "gj8_nrlmsise_density_table_gpu", std::max<std::uint64_t>(values * 8, 8),
                               WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    if (!table) return std::unexpected(table.error());
    // Eight four-byte fields in the order of the density_head uniform: counts, radius pair,
    // dispatch width and first value.
    struct {
        std::uint32_t n_sats, samples_per_sat, density_epochs, startup_epoch_count;
        float r_eq_hi, r_eq_lo;
        std::uint32_t dispatch_width, first_value;
    } params{n_sats, points, epochs, gj8_startup_epoch_count, 0.0F, 0.0F, 0, 0};
    split(r_eq, params.r_eq_hi, params.r_eq_lo);
    // The setup span ends here, so submitting and waiting on the pieces is not counted as setup.
    setup.reset();
    // In pieces, each waited for: a cancelled long call (Ctrl-C) stops between two of them.
    constexpr std::uint64_t PIECE_VALUES = 65536;
    // Pieces of 65536 values each, and with no values the loop still runs once over an empty
    // piece. Example values = 150000: pieces start at 0, 65536 and 131072, holding 65536, 65536
    // and 18928 values.
    for (std::uint64_t first = 0; first < std::max<std::uint64_t>(values, 1); first += PIECE_VALUES) {
        const Dispatch2d d = fold_dispatch_2d(std::min(PIECE_VALUES, values - first));
        params.dispatch_width = d.width;
        // The shader adds first_value to the invocation's flattened index to find the table slot
        // it writes.
        params.first_value = static_cast<std::uint32_t>(first);
        auto uniform = create_buffer_with(context, "gj8_nrlmsise_density_params",
                                          std::as_bytes(std::span(&params, 1)), WGPUBufferUsage_Uniform);
        if (!uniform) return std::unexpected(uniform.error());
        const LayeredPass passes[] = {LayeredPass{
            "gj8_nrlmsise_density_pass",
            pipeline->pipeline,
            {BoundGroup{"gj8_nrlmsise_density_bg0", pipeline->layout, {&preview.output, &*table, &epoch_data, &*uniform}},
             BoundGroup{"force_model_bg2_instance", r->force_model_bg2,
                        {&r->gravity_c, &r->gravity_s, &r->pines_norm, &r->nrlmsise_coeff}}},
            d.groups_x,
            d.groups_y}};
        // Each piece has its own uniform buffer and is awaited before the next one is encoded, so
        // a cancellation takes effect between pieces.
        if (auto done = submit_layered_passes(context, "gj8_nrlmsise_density_encoder", passes); !done)
            return std::unexpected(done.error());
        wait_for_device(context);
        parallel::checkpoint();
    }
    return std::move(*table);
}

namespace {

GpuResult<std::vector<double>> read_whole(const GpuContext& context, const Buffer& buffer, std::uint64_t bytes) {
    // Copies the whole buffer to staging with no compute passes, then maps and converts it.
    const StagingCopy copies[] = {{&buffer, bytes}};
    auto staging = submit_passes(context, "gj8_readback_encoder", {}, copies);
    if (!staging) return std::unexpected(staging.error());
    return read_doubles(context, *staging, bytes);
}

}  // namespace

GpuResult<std::vector<double>> gj8_gpu_readback(const GpuContext& context, const Gj8GpuOutput& output) {
    // At least 8 bytes, the minimum size the output buffer was created with.
    return read_whole(context, output.output, std::max<std::uint64_t>(output.bytes, 8));
}

GpuResult<std::vector<double>> gj8_gpu_read_density(const GpuContext& context, const Buffer& table,
                                                    std::uint64_t values) {
    // Reads at least one double to match the table's minimum size; resizing then trims it, so
    // values = 0 returns an empty vector.
    auto all = read_whole(context, table, std::max<std::uint64_t>(values * 8, 8));
    if (all) all->resize(values);
    return all;
}

GpuResult<std::vector<double>> gj8_gpu_sample_output(const GpuContext& context, const Gj8GpuOutput& output,
                                                     std::uint32_t n_sats, std::uint32_t samples_per_sat,
                                                     std::span<const std::uint32_t> indices) {
    const ComputePipeline* pipeline = sample_pipeline();
    if (pipeline == nullptr) return std::unexpected(GpuError{"GJ8 sampling pipeline unavailable"});
    ProfileSpan total("sample_output.enqueue_total", report_gj8);
    const std::uint64_t count = indices.size();
    for (const std::uint32_t index : indices) {
        // All indices are checked on the host before any buffer is made, so an out-of-range index
        // never reaches the shader.
        if (index >= samples_per_sat) {
            return std::unexpected(GpuError{fmt::format("GJ8 sample index {} is outside {} points", index,
                                                        samples_per_sat)});
        }
    }
    const std::uint64_t rows = n_sats * count;
    const std::uint64_t bytes = std::max<std::uint64_t>(rows * gj8_row_bytes, 8);
    std::vector<Buffer> params;
    Buffer index_buffer, sampled;
    {
        ProfileSpan setup("sample_output.buffers_setup", report_gj8);
        std::vector<std::uint32_t> list(indices.begin(), indices.end());
        // An empty index list still uploads one zero so the buffer is not empty; no pass runs in
        // that case, because the loop needs count > 0.
        if (list.empty()) list.push_back(0);
        auto i = create_buffer_with(context, "gj8_sample_indices", bytes_of(std::span<const std::uint32_t>(list)),
                                    WGPUBufferUsage_Storage);
        if (!i) return std::unexpected(i.error());
        auto s = create_buffer(context, "gj8_sampled_output", bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        if (!s) return std::unexpected(s.error());
        index_buffer = std::move(*i);
        sampled = std::move(*s);
    }
    // One-dimensional dispatches of at most 65535 workgroups of 256: whole satellites per pass.
    constexpr std::uint64_t max_rows = 65535ULL * 256;
    // Whole satellites per pass within 65535 workgroups of 256. Example count = 1000: 16776960 /
    // 1000 gives 16776 satellites per pass.
    const std::uint64_t sats_per_pass = count == 0 ? n_sats : std::max<std::uint64_t>(1, max_rows / count);
    // A count above max_rows would not fit even one satellite in a pass, so the gather is refused.
    if (count > max_rows) {
        return std::unexpected(GpuError{fmt::format("GJ8 gather of {} samples per satellite exceeds {} rows", count,
                                                    max_rows)});
    }
    std::vector<Pass> passes;
    // Reserved to at least the number of passes, so pushing params never reallocates and the
    // &params.back() pointers kept in passes stay valid.
    params.reserve(n_sats / std::max<std::uint64_t>(sats_per_pass, 1) + 1);
    for (std::uint64_t first = 0; first < n_sats && count > 0; first += sats_per_pass) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(sats_per_pass, n_sats - first));
        // Field order of the shader's SampleOutputParams: this pass's satellite count, rows per
        // satellite, samples per satellite, and the first satellite of the pass.
        const std::uint32_t values[] = {n, samples_per_sat, static_cast<std::uint32_t>(count),
                                        static_cast<std::uint32_t>(first)};
        auto p = create_buffer_with(context, "gj8_sample_output_params", bytes_of(std::span<const std::uint32_t>(values)),
                                    WGPUBufferUsage_Uniform);
        if (!p) return std::unexpected(p.error());
        params.push_back(std::move(*p));
        // Enough 256-wide groups for this pass's n * count rows, and at least 1.
        const auto groups = static_cast<std::uint32_t>((n * count + 255) / 256);
        passes.push_back({"gj8_sample_output", pipeline, {&output.output, &index_buffer, &sampled, &params.back()},
                          std::max<std::uint32_t>(groups, 1), 1});
    }
    // All passes and one copy of the whole sampled buffer go into a single submission before the
    // read-back.
    const StagingCopy copies[] = {{&sampled, bytes}};
    auto staging = submit_passes(context, "gj8_sample_output_encoder", passes, copies);
    if (!staging) return std::unexpected(staging.error());
    return read_doubles(context, *staging, bytes);
}

}  // namespace tarvelo::gpu
