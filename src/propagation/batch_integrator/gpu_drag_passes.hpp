#pragma once
// NRLMSISE-00 densities for the GPU Gauss-Jackson 8 run, evaluated on the host along a
// trajectory the GPU integrated (first without drag, then with the previous table): the
// choice of TARVELO_GPU_NRLMSISE_DENSITY_DEVICE=cpu, and the fallback when the density
// program cannot be built on the device.
#include <span>
#include <vector>

#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// The table the kernel reads: n_sats x force epochs densities (kg/m^3), satellite-major,
// from output rows of `points` rows per satellite (start-up stages interpolated linearly
// between the start-up points). `r_eq` is the gravity model's equatorial radius (km).
[[nodiscard]] std::vector<double> host_density_table(std::span<const double> rows, std::size_t n_sats,
                                                     std::size_t points,
                                                     std::span<const time::ModifiedJulianDate> force_epochs,
                                                     double r_eq);

// TARVELO_GPU_NRLMSISE_TABLE_PASSES: 1, 2 or 3; anything else gives 1.
[[nodiscard]] unsigned density_table_passes();
// TARVELO_GPU_FUSED_NRLMSISE is set to something other than "" and "0".
[[nodiscard]] bool fused_density_requested();
// TARVELO_GPU_NRLMSISE_DENSITY_DEVICE is exactly "cpu": the tables are evaluated on the host.
[[nodiscard]] bool host_density_requested();

}  // namespace tarvelo::propagation
