/*
 * Builds ProcessNoise models and turns each into the discrete covariance Q of one filter step. The
 * factories fill either the per-element densities of the Diagonal layout or the per-axis
 * acceleration densities and uncoupled extras of the coupled Cartesian layout. dimension and
 * discrete_q read only the vectors that the layout selects. equinoctial_from_acceleration_psd
 * joins the two: it maps the 1 s Cartesian Q into equinoctial elements at 32 points around a
 * reference orbit and returns the averaged diagonal as a Diagonal model.
 */
#include "estimation/filters/process_noise.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "common/float_text.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"

namespace tarvelo::estimation {
namespace {

constexpr double DEFAULT_ACCELERATION_PSD = 1e-15;  // km²/s³
// Density given to each drag or SRP parameter by the default factories, both as a Cartesian extra
// and as an appended equinoctial diagonal entry.
constexpr double DEFAULT_PARAMETER_PSD = 1e-8;
// Six equinoctial densities in state order. The paired entries 1–2 and 3–4 are equal, which
// matches the even split that equinoctial_from_acceleration_psd applies.
constexpr std::array<double, 6> DEFAULT_EQUINOCTIAL = {3.2e-9, 4.2e-17, 4.2e-17, 3.2e-18, 3.2e-18, 7e-17};

// Appends `parameters` copies of DEFAULT_PARAMETER_PSD after the six element densities, so 0, 1
// and 2 give models of dimension 6, 7 and 8.
ProcessNoise equinoctial_defaults(std::size_t parameters) {
    std::vector<double> q(DEFAULT_EQUINOCTIAL.begin(), DEFAULT_EQUINOCTIAL.end());
    q.insert(q.end(), parameters, DEFAULT_PARAMETER_PSD);
    return ProcessNoise::diagonal(std::move(q));
}

}  // namespace

// Only spectral_densities is filled; the Cartesian vectors stay empty, so dimension() is just its
// length.
ProcessNoise ProcessNoise::diagonal(std::vector<double> spectral_densities) {
    ProcessNoise p;
    p.layout = Layout::Diagonal;
    p.spectral_densities = std::move(spectral_densities);
    return p;
}

// spectral_densities stays empty. Three axes with two extras give dimension 2·3 + 2 = 8.
ProcessNoise ProcessNoise::cartesian(std::vector<double> acceleration_psd, std::vector<double> extra_psd) {
    ProcessNoise p;
    p.layout = Layout::CoupledCartesian;
    p.acceleration_psd = std::move(acceleration_psd);
    p.extra_psd = std::move(extra_psd);
    return p;
}

ProcessNoise ProcessNoise::default_cartesian() { return cartesian(std::vector<double>(3, DEFAULT_ACCELERATION_PSD), {}); }
ProcessNoise ProcessNoise::default_cartesian_with_drag() {
    return cartesian(std::vector<double>(3, DEFAULT_ACCELERATION_PSD), {DEFAULT_PARAMETER_PSD});
}
ProcessNoise ProcessNoise::default_cartesian_with_drag_srp() {
    return cartesian(std::vector<double>(3, DEFAULT_ACCELERATION_PSD), {DEFAULT_PARAMETER_PSD, DEFAULT_PARAMETER_PSD});
}
// The equinoctial defaults are fixed tables, not mapped at the filter's own orbit.
ProcessNoise ProcessNoise::default_equinoctial() { return equinoctial_defaults(0); }
ProcessNoise ProcessNoise::default_equinoctial_with_drag() { return equinoctial_defaults(1); }
ProcessNoise ProcessNoise::default_equinoctial_with_drag_srp() { return equinoctial_defaults(2); }

ProcessNoise ProcessNoise::from_unmodeled_acceleration(double acceleration_sigma,
                                                      const time::TimeSpan& correlation_time) {
    // The abs makes a negative correlation time give the same density. For example, σ = 1e-6 km/s²
    // and τ = 100 s give q = 1e-12·100 = 1e-10 km²/s³.
    const double q = (acceleration_sigma * acceleration_sigma) * std::abs(correlation_time.in_seconds());
    return cartesian({q, q, q}, {});
}

std::expected<ProcessNoise, std::string> ProcessNoise::equinoctial_from_acceleration_psd(
    double acceleration_psd, const elements::CartesianState& reference_state, std::vector<double> extra_psd) {
    // NaN and infinity fail isfinite. Zero is allowed and yields a zero model apart from the
    // extras.
    if (!std::isfinite(acceleration_psd) || acceleration_psd < 0.0)
        return std::unexpected("acceleration spectral density must be finite and non-negative, got " +
                               text::plain(acceleration_psd));
    const double psd = acceleration_psd;
    // A 1 s step gives the Cartesian Q per second, so its equinoctial image can serve as a density
    // that the diagonal layout later multiplies by |dt|.
    elements::CovarianceMatrix q1{cartesian({psd, psd, psd}, {}).discrete_q(1.0),
                                  elements::CovarianceType::InertialTeme};
    const double mu = elements::EGM96_EARTH_MU;
    auto kepler = elements::KeplerianElements::from_cartesian(reference_state, mu);
    if (!kepler) return std::unexpected(kepler.error().text);
    // 32 uniform steps in mean anomaly make the sum a time average over one revolution.
    constexpr int SAMPLES = 32;
    std::array<double, 6> sum{};
    for (int i = 0; i < SAMPLES; ++i) {
        // 0.03125 is 1/32, so the samples sit at 0, 2π/32, … 31·2π/32 (i = 8 gives π/2). Only the
        // mean anomaly changes; the other elements keep the reference orbit's values.
        kepler->mean_anomaly = (i * (2.0 * std::numbers::pi)) * 0.03125;
        const auto sample = kepler->to_cartesian(reference_state.epoch, reference_state.reference_frame, mu);
        if (!sample) return std::unexpected(sample.error().text);
        const auto image = q1.to_type(elements::CovarianceType::Equinoctial, *sample);
        if (!image) return std::unexpected("acceleration PSD has no equinoctial image at this orbit: " + image.error());
        // Each sample's diagonal is weighted 1/32, so after the loop sum holds the mean variance
        // of each element.
        for (int k = 0; k < 6; ++k) sum[static_cast<std::size_t>(k)] += image->matrix(k, k) * 0.03125;
    }
    // One instant can leave af or ag (chi or psi) at zero; the pair's total does not depend on
    // orientation, so it is split evenly.
    const double eccentricity_pair = (sum[1] + sum[2]) * 0.5;
    const double inclination_pair = (sum[3] + sum[4]) * 0.5;
    std::vector<double> q = {sum[0], eccentricity_pair, eccentricity_pair, inclination_pair, inclination_pair, sum[5]};
    // The extras are appended unchanged after the six element densities.
    q.insert(q.end(), extra_psd.begin(), extra_psd.end());
    return diagonal(std::move(q));
}

std::size_t ProcessNoise::dimension() const {
    if (layout == Layout::Diagonal) return spectral_densities.size();
    // Each acceleration axis contributes a position and a velocity slot, and then the extras
    // follow.
    return 2 * acceleration_psd.size() + extra_psd.size();
}

// Every coupled axis gets the white-noise-acceleration block [f·t²/3, f·t/2; f·t/2, f] with f =
// psd·t. For psd = 1e-15 and t = 60 s, f = 6e-14, position variance 7.2e-11, cross term 1.8e-12
// and velocity variance 6e-14.
Eigen::MatrixXd ProcessNoise::discrete_q(double dt_seconds) const {
    const double t = std::abs(dt_seconds);
    const auto n = static_cast<Eigen::Index>(dimension());
    // Starting from zero keeps every entry outside the set blocks at zero; dt = 0 yields an
    // all-zero Q.
    Eigen::MatrixXd q = Eigen::MatrixXd::Zero(n, n);
    if (layout == Layout::Diagonal) {
        for (Eigen::Index i = 0; i < n; ++i) q(i, i) = spectral_densities[static_cast<std::size_t>(i)] * t;
        return q;
    }
    const auto axes = static_cast<Eigen::Index>(acceleration_psd.size());
    for (Eigen::Index i = 0; i < axes; ++i) {
        const double f = acceleration_psd[static_cast<std::size_t>(i)] * t;
        q(i, i) = t * (t * f) / 3.0;
        // Position i and velocity i + axes are coupled symmetrically; no other pair of axes is.
        q(i, i + axes) = q(i + axes, i) = t * f * 0.5;
        q(i + axes, i + axes) = f;
    }
    for (std::size_t j = 0; j < extra_psd.size(); ++j) {
        // The extras start after both blocks, at 6 and 7 for three axes.
        const auto k = 2 * axes + static_cast<Eigen::Index>(j);
        q(k, k) = extra_psd[j] * t;
    }
    return q;
}

}  // namespace tarvelo::estimation
