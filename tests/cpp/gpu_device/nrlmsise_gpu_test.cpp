// The density-table kernel (the f64 NRLMSISE-00 port) against the CPU model and against
// pymsis (an independent NRLMSISE-00, version 0 of pymsis 0.13) on an altitude, latitude,
// longitude and time grid with fixed solar and magnetic inputs.
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "bodies/atmosphere/nrlmsise00.hpp"
#include "gpu/gj8_gpu.hpp"

namespace tarvelo::gpu {
namespace {

constexpr double r_eq = 6378.1363;
constexpr double deg = 0.017453292519943295;

struct Row {
    double doy, sec, alt, lat, lon, f107a, f107, ap;
    double pymsis;  // kg/m^3
};

// tests/data/atmosphere/nrlmsise00_pymsis.csv, written by make_nrlmsise00_pymsis.py.
std::vector<Row> fixture_rows() {
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/atmosphere/nrlmsise00_pymsis.csv");
    std::vector<Row> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        Row r{};
        fields >> r.doy >> r.sec >> r.alt >> r.lat >> r.lon >> r.f107a >> r.f107 >> r.ap >> r.pymsis;
        rows.push_back(r);
    }
    return rows;
}

// The point whose height over the kernel's ellipsoid approximation is alt at geocentric
// latitude lat (the kernel's reading of the latitude).
std::array<double, 3> position(double alt, double lat, double lon) {
    const double c = std::cos(lat * deg);
    const double r = alt + r_eq * std::sqrt(0.9933056200098587 / (1.0 - 0.0066943799901413165 * c * c));
    return {r * c * std::cos(lon * deg), r * c * std::sin(lon * deg), r * std::sin(lat * deg)};
}

// Each "satellite" is one (altitude, latitude, longitude) point, held at rows 9.. of a
// preview of 9 + T rows (rows 0..8 at the origin); force epochs 41.. are the T times.
TEST(NrlmsiseGpu, DensityTableAgreesWithTheCpuModelAndPymsis) {
    const GpuContext* context = GpuContext::get();
    if (context == nullptr || !context->shader_f64 || gj8_gpu_resources() == nullptr)
        GTEST_SKIP() << "no GPU with f64 shaders";
    const auto rows = fixture_rows();
    ASSERT_EQ(rows.size(), 600U);
    constexpr std::uint32_t times = 4, points = 9 + times, epochs = 41 + times;
    const std::uint32_t sats = 150 + 1;  // the fixture's points, then one at 1600 km
    std::vector<double> preview(static_cast<std::size_t>(sats) * points * 6, 0.0);
    for (std::uint32_t s = 0; s < sats; ++s) {
        const auto p = s < 150 ? position(rows[s].alt, rows[s].lat, rows[s].lon) : position(1600.0, 10.0, 20.0);
        for (std::uint32_t t = 0; t < times; ++t)
            std::copy(p.begin(), p.end(), preview.begin() + (static_cast<std::size_t>(s) * points + 9 + t) * 6);
    }
    std::vector<float> blocks(48 * epochs, 0.0F);
    for (std::uint32_t e = 0; e < epochs; ++e) {
        float* b = blocks.data() + 48 * e;
        b[0] = b[8] = b[16] = 1.0F;  // identity rotation
        const Row& r = rows[e < 41 ? 0 : 150 * (e - 41)];
        b[31] = static_cast<float>(r.doy);
        b[32] = static_cast<float>(r.sec);
        b[33] = static_cast<float>(r.f107a);
        b[34] = static_cast<float>(r.f107);
        std::fill(b + 35, b + 42, static_cast<float>(r.ap));
    }
    Gj8GpuOutput out;
    out.output = *create_buffer_with(*context, "gj8_output", bytes_of(std::span<const double>(preview)),
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    out.bytes = preview.size() * 8;
    const auto epoch_data = *create_buffer_with(*context, "gj8_epoch_data", bytes_of(std::span<const float>(blocks)),
                                                WGPUBufferUsage_Storage);
    auto table = gj8_gpu_density_table(*context, out, sats, points, epoch_data, r_eq);
    ASSERT_TRUE(table) << table.error().message();
    Gj8GpuOutput wrapped;
    wrapped.output = std::move(*table);
    wrapped.bytes = static_cast<std::uint64_t>(sats) * epochs * 8;
    const auto density = *gj8_gpu_readback(*context, wrapped);

    double worst_cpu = 0.0, worst_pymsis = 0.0;
    for (std::uint32_t s = 0; s < sats; ++s) {
        for (std::uint32_t e = 0; e < 41; ++e) EXPECT_EQ(density[s * epochs + e], 0.0);  // a point at the origin
        for (std::uint32_t t = 0; t < times; ++t) {
            const double gpu = density[s * epochs + 41 + t];
            if (s == 150) {
                EXPECT_EQ(gpu, 0.0);  // above 1500 km
                continue;
            }
            const Row& r = rows[150 * t + s];
            bodies::nrlmsise00::Input input;
            input.doy = r.doy;
            input.sec = r.sec;
            input.alt = r.alt;
            input.g_lat = r.lat;
            input.g_long = r.lon;
            input.lst = r.sec / 3600.0 + r.lon / 15.0;
            input.f107a = r.f107a;
            input.f107 = r.f107;
            input.ap = r.ap;
            input.ap_a.fill(r.ap);
            const double cpu = bodies::nrlmsise00::gtd7d(input, bodies::nrlmsise00::Switches::standard()).d[5];
            worst_cpu = std::max(worst_cpu, std::abs(gpu / cpu - 1.0));
            worst_pymsis = std::max(worst_pymsis, std::abs(gpu / r.pymsis - 1.0));
        }
    }
    RecordProperty("relative_to_cpu", std::to_string(worst_cpu));
    RecordProperty("relative_to_pymsis", std::to_string(worst_pymsis));
    // The coefficients reach the device as f32 (about 1e-6 relative in the density); pymsis
    // computes in single precision.
    EXPECT_LT(worst_cpu, 5e-6);
    EXPECT_LT(worst_pymsis, 2e-4);
}

}  // namespace
}  // namespace tarvelo::gpu
