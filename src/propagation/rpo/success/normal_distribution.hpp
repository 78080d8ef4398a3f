#pragma once
// The standard normal distribution function and the bivariate one the success composition uses.
//
// Notes: Phi(z) sums the Taylor series of erf (error below 1e-16 for |z| < 6 sqrt 2, erf = +-1
// beyond); the bivariate form is Sheppard's integral over asin(rho), integrated by composite
// Simpson on 128 intervals, exact enough (1e-8) for a probability that is itself a linearisation.
// References: Abramowitz & Stegun (1964) 7.1.6; Genz (2004), Statistics and Computing 14, eq. 3.
namespace tarvelo::propagation {

[[nodiscard]] double standard_normal_cdf(double z);

// P(X <= a, Y <= b) for standard normals of correlation rho; +-inf limits are exact, a NaN
// argument gives 0, and |rho| >= 0.9999 takes the degenerate limits.
[[nodiscard]] double bivariate_normal_cdf(double a, double b, double rho);

}  // namespace tarvelo::propagation
