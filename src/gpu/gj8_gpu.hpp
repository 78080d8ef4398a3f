#pragma once
// Gauss-Jackson 8 on the GPU: the tables every run shares (EGM96 harmonics normalised for
// the Pines recurrence, the integrator weights, the NRLMSISE-00 coefficients), the
// once-built pipelines, and one run's chunked dispatch, read-back and gather.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bodies/gravity/gravity_table.hpp"
#include "gpu/compute.hpp"

namespace tarvelo::gpu {

inline constexpr std::uint32_t gj8_buffer_degree = 36;
inline constexpr std::uint32_t gj8_gravity_stride = gj8_buffer_degree + 1;
inline constexpr std::uint32_t gj8_startup_epoch_count = 41;
inline constexpr std::uint32_t gj8_max_chunk_steps = 500;
inline constexpr std::uint64_t gj8_history_bytes_per_sat = 81 * 8;
inline constexpr std::uint64_t gj8_row_bytes = 48;

// Force flags of the kernel.
inline constexpr std::uint32_t FLAG_GRAVITY = 1;
inline constexpr std::uint32_t FLAG_DRAG = 2;
inline constexpr std::uint32_t FLAG_SRP = 4;
inline constexpr std::uint32_t FLAG_SHADOW = 8;
inline constexpr std::uint32_t FLAG_SUN_THIRD = 16;
inline constexpr std::uint32_t FLAG_MOON_THIRD = 32;
inline constexpr std::uint32_t FLAG_TIDES = 64;
inline constexpr std::uint32_t FLAG_DRAG_NRLMSISE = 128;

// Times one stage of GPU work when TARVELO_GPU_PROFILE is set (even empty): `report` gets
// the stage's name and elapsed seconds at its end. Without the variable nothing is timed.
class ProfileSpan {
public:
    using Report = void (*)(std::string_view name, double seconds);
    ProfileSpan(std::string name, Report report);
    ProfileSpan(const ProfileSpan&) = delete;
    ProfileSpan& operator=(const ProfileSpan&) = delete;
    ~ProfileSpan();

private:
    std::string name_;
    Report report_;
    std::optional<std::chrono::steady_clock::time_point> start_;
};

// The normalised Pines recurrence coefficients to degree 36: zonal alpha, beta; tesseral
// gamma, delta; the H factors (4103 values).
[[nodiscard]] std::vector<double> gj8_pines_norm();
// Stormer, Cowell, Adams-Bashforth 8, Adams-Moulton and Dormand-Prince 5(4) weights as
// double-single pairs (110 floats).
[[nodiscard]] std::vector<float> gj8_weights();
// The 37 x 37 grids of C and S in the Pines normalisation, cut at degree 36.
struct Gj8GravityGrid {
    std::vector<double> c, s;
};
[[nodiscard]] Gj8GravityGrid gj8_gravity_grid(const bodies::GravityTable& table);
// The ten NRLMSISE-00 coefficient arrays narrowed to f32, one after another (3300 floats).
[[nodiscard]] std::vector<float> gj8_nrlmsise_coeff();

// The process-wide bundle, built on first use; nullptr without a GPU able to run it.
struct Gj8GpuResources {
    Buffer gravity_c, gravity_s, pines_norm, nrlmsise_coeff, weights, inline_barrier, dummy_density_table;
    WGPUBindGroupLayout force_model_bg2 = nullptr;
    WGPUBindGroupLayout gj8_bg0 = nullptr;
    WGPUBindGroupLayout gj8_bg1 = nullptr;
};
[[nodiscard]] const Gj8GpuResources* gj8_gpu_resources();

// Without drag; drag from a density table; NRLMSISE-00 (single precision) in the kernel.
enum class Gj8Variant : std::uint8_t { NoDrag, DensityTable, Fused };
// The integrator pipeline of a variant, built on first use; nullptr when it cannot be built.
[[nodiscard]] WGPUComputePipeline gj8_pipeline(Gj8Variant variant);

struct Gj8RunBuffers {
    Buffer sat_props;      // 4 f32 per satellite: Cd, drag A/m, Cr, radiation A/m (m^2/kg)
    Buffer initial_state;  // 6 f64 per satellite, TEME km and km/s
    Buffer history_a, history_b;
};

struct Gj8PropagateInput {
    const GpuContext* context = nullptr;
    const Gj8GpuResources* resources = nullptr;
    const Gj8RunBuffers* buffers = nullptr;
    const Buffer* epoch_data = nullptr;  // 48 f32 per force epoch, 41 + n_steps epochs
    double mu = 0.0, r_eq = 0.0;
    double mu_sun = 132712440018.0, mu_moon = 4902.800066;
    double srp_pressure = 4.5e-6, au_km = 149597870.7;
    float omega_earth = 7.292116e-5F, earth_radius = 0.0F, sun_radius = 696000.0F;
    double h = 0.0;
    std::uint32_t gravity_degree = gj8_buffer_degree;
    std::uint32_t force_flags = FLAG_GRAVITY;
    std::uint32_t n_steps = 0;
    std::uint32_t n_sats = 0;
};

// The density per (satellite, force epoch) of a drag run: none (the dummy table), a host
// table uploaded by the run, or a table already on the device.
struct Gj8DensityTable {
    std::span<const double> host;
    const Buffer* device = nullptr;
};

struct Gj8GpuOutput {
    Buffer output;       // n_sats x (n_steps + 9) rows of 6 f64, satellite-major
    std::uint64_t bytes = 0;
    Buffer density;      // the uploaded host table, kept until the output is read
};

// The division of a run's steps into dispatches: (first global step, steps) per dispatch,
// at least one. Chunks of 500 steps; on a CPU adapter fewer (see gj8_gpu.cpp).
struct Gj8Chunk {
    std::uint32_t first_step;
    std::uint32_t steps;
};
[[nodiscard]] std::vector<Gj8Chunk> gj8_chunks(const GpuContext& context, std::uint32_t n_steps, bool fused = false);

// The density table (kg/m^3 per satellite and force epoch, satellite-major) along the
// positions of `preview` (points rows per satellite, the start-up stages interpolated
// linearly), evaluated by the f64 NRLMSISE-00 on the GPU, in pieces each waited for (a
// cancelled long call throws parallel::Cancelled between two).
// `epoch_data` holds the 41 + points - 9 force epochs' blocks; r_eq in km.
[[nodiscard]] GpuResult<Buffer> gj8_gpu_density_table(const GpuContext& context, const Gj8GpuOutput& preview,
                                                      std::uint32_t n_sats, std::uint32_t points,
                                                      const Buffer& epoch_data, double r_eq);

// The first `values` doubles of a density table made by gj8_gpu_density_table.
[[nodiscard]] GpuResult<std::vector<double>> gj8_gpu_read_density(const GpuContext& context, const Buffer& table,
                                                                  std::uint64_t values);

// The GJ8 output rows of satellites x points, or a refusal before anything is allocated.
[[nodiscard]] GpuResult<std::uint64_t> gj8_output_bytes(const GpuContext& context, std::uint64_t n_sats,
                                                        std::uint64_t points);

// Submits the chunks of at most 500 steps one at a time, waiting for each, and returns when the
// run is done; in a cancelled long call it throws parallel::Cancelled between two chunks.
// `fused` with the drag flags evaluates NRLMSISE-00 in the kernel instead of reading a table.
[[nodiscard]] GpuResult<Gj8GpuOutput> gj8_gpu_propagate(const Gj8PropagateInput& input,
                                                        const Gj8DensityTable& density, bool fused = false);
// The whole output, 6 doubles per row.
[[nodiscard]] GpuResult<std::vector<double>> gj8_gpu_readback(const GpuContext& context,
                                                              const Gj8GpuOutput& output);
// For each satellite the rows at `indices`, in that order; gathered on the GPU in
// dispatches that each stay within the one-dimensional workgroup limit.
[[nodiscard]] GpuResult<std::vector<double>> gj8_gpu_sample_output(const GpuContext& context,
                                                                   const Gj8GpuOutput& output,
                                                                   std::uint32_t n_sats,
                                                                   std::uint32_t samples_per_sat,
                                                                   std::span<const std::uint32_t> indices);

}  // namespace tarvelo::gpu
