#pragma once
// The continuous-time process-noise model every sequential filter shares, and its discrete
// covariance Q for one step. Diagonal: one spectral density per state element [unit²/s].
// Coupled Cartesian: per-axis acceleration densities [km²/s³] under the piecewise-constant
// acceleration model over the layout [positions, velocities, extra parameters], position i
// paired with velocity i + n_axes; the extras (drag, SRP) are uncoupled. Nothing is validated.
#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "elements/cartesian_state.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

struct ProcessNoise {
    enum class Layout : unsigned char { Diagonal, CoupledCartesian };

    Layout layout = Layout::CoupledCartesian;
    std::vector<double> spectral_densities;  // Diagonal
    std::vector<double> acceleration_psd;    // CoupledCartesian
    std::vector<double> extra_psd;           // CoupledCartesian

    [[nodiscard]] static ProcessNoise diagonal(std::vector<double> spectral_densities);
    [[nodiscard]] static ProcessNoise cartesian(std::vector<double> acceleration_psd, std::vector<double> extra_psd);
    // 1e-15 km²/s³ on each axis, then 1e-8 per drag or SRP extra.
    [[nodiscard]] static ProcessNoise default_cartesian();
    [[nodiscard]] static ProcessNoise default_cartesian_with_drag();
    [[nodiscard]] static ProcessNoise default_cartesian_with_drag_srp();
    // The element-space image of default_cartesian at a = 6815 km, e = 1e-3, i = 51.6°;
    // too small outside low Earth orbit.
    [[nodiscard]] static ProcessNoise default_equinoctial();
    [[nodiscard]] static ProcessNoise default_equinoctial_with_drag();
    [[nodiscard]] static ProcessNoise default_equinoctial_with_drag_srp();
    // q = σ²·|τ| on each of three axes.
    [[nodiscard]] static ProcessNoise from_unmodeled_acceleration(double acceleration_sigma,
                                                                  const time::TimeSpan& correlation_time);
    // A diagonal element-space model: the equinoctial image of the 1 s Q of `acceleration_psd`,
    // averaged over 32 mean anomalies of the reference orbit (only a, e and i matter), the
    // paired (af, ag) and (chi, psi) channels split evenly; then `extra_psd`.
    [[nodiscard]] static std::expected<ProcessNoise, std::string> equinoctial_from_acceleration_psd(
        double acceleration_psd, const elements::CartesianState& reference_state, std::vector<double> extra_psd);

    [[nodiscard]] std::size_t dimension() const;
    // Q for a step of |dt_seconds|; the sign of the step never matters.
    [[nodiscard]] Eigen::MatrixXd discrete_q(double dt_seconds) const;

    friend bool operator==(const ProcessNoise&, const ProcessNoise&) = default;
};

}  // namespace tarvelo::estimation
