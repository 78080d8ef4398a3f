/*
 * Converts between satellites, Cartesian TEME state vectors and equinoctial state vectors for the
 * Kalman filters, with any drag and SRP coefficients carried after the six orbital entries and the
 * epoch passed beside each vector. Conversions go through CartesianState and KeplerianElements and
 * return the underlying error's text on failure. The remaining helpers shape filter numerics: they
 * keep equinoctial vectors a valid ellipse, seed parameter variances, pick finite-difference
 * steps, build the element Jacobian at a reference orbit nudged away from circular and equatorial,
 * and decide whether an update is straighter in Cartesian coordinates.
 */
#include "estimation/filters/filter_state_vector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "bodies/sensor/measurement_partials.hpp"
#include "elements/equinoctial_elements.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/keplerian_elements.hpp"

namespace tarvelo::estimation {
namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double FILTER_MAX_ECCENTRICITY = 0.999999;

}  // namespace

double wrap_positive_angle(double x) {
    double r = std::fmod(x, TWO_PI);
    if (r < 0.0) r += TWO_PI;
    return r;
}

// Shifting by π before the positive wrap and back after it centres the range on zero; for example
// x = 3π/2 wraps 5π/2 to π/2 and returns -π/2.
double wrap_signed_angle(double x) { return wrap_positive_angle(x + std::numbers::pi) - std::numbers::pi; }

std::expected<std::vector<bodies::Observation>, std::string> normalize_observations(
    const std::vector<bodies::Observation>& observations) {
    std::vector<bodies::Observation> out;
    out.reserve(observations.size());
    for (const auto& o : observations) {
        // The first observation that cannot be expressed in TEME fails the whole list.
        auto teme = o.to_teme();
        if (!teme) return std::unexpected(teme.error().message());
        out.push_back(std::move(*teme));
    }
    // The stable sort keeps observations with equal epochs in their input order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.epoch() < b.epoch(); });
    return out;
}

std::expected<Eigen::VectorXd, std::string> state_vector_from_cartesian(const elements::CartesianState& state,
                                                                        bool estimate_drag, bool estimate_srp,
                                                                        double drag_coefficient,
                                                                        double srp_coefficient) {
    // Converting first means the vector is always TEME, whatever frame the caller's state is in.
    const auto teme = state.to_reference_frame(frames::ReferenceFrame::TEME);
    if (!teme) return std::unexpected(teme.error().message());
    if (!teme->velocity) return std::unexpected("state is missing velocity");
    Eigen::VectorXd v(6 + (estimate_drag ? 1 : 0) + (estimate_srp ? 1 : 0));
    // The zero tail makes the comma initializer's count match the 6, 7 or 8 entries; the parameter
    // slots are overwritten just below.
    v << teme->position.x, teme->position.y, teme->position.z, teme->velocity->x, teme->velocity->y,
        teme->velocity->z, Eigen::VectorXd::Zero(v.size() - 6);
    // Drag always comes before SRP, so with only SRP estimated its coefficient sits at index 6.
    Eigen::Index k = 6;
    if (estimate_drag) v[k++] = drag_coefficient;
    if (estimate_srp) v[k] = srp_coefficient;
    return v;
}

elements::CartesianState cartesian_state_from_vector(const Eigen::VectorXd& vector,
                                                     const time::ModifiedJulianDate& epoch) {
    // Only entries 0-5 are read and there is no bounds check, so the caller must supply at least
    // six; parameter entries are ignored.
    return elements::CartesianState{epoch,
                                    {vector[0], vector[1], vector[2]},
                                    elements::CartesianVector{vector[3], vector[4], vector[5]},
                                    std::nullopt,
                                    frames::ReferenceFrame::TEME};
}

std::expected<bodies::Satellite, std::string> satellite_with_state_vector(const Eigen::VectorXd& vector,
                                                                          const time::ModifiedJulianDate& epoch,
                                                                          const bodies::Satellite& template_satellite,
                                                                          bool estimate_drag, bool estimate_srp) {
    if (vector.size() < 6) return std::unexpected("cartesian state vector must have at least 6 elements");
    // Works on a clone, so the template satellite is left unchanged.
    bodies::Satellite copy = template_satellite.clone();
    Eigen::Index srp_index = 6;
    // A vector shorter than the flags ask for leaves the template's coefficient in place; with
    // estimate_drag false, estimate_srp true and seven entries, SRP is read from index 6.
    if (estimate_drag && vector.size() > 6) {
        copy.drag_coefficient = vector[6];
        srp_index = 7;
    }
    if (estimate_srp && vector.size() > srp_index) copy.srp_coefficient = vector[srp_index];
    return std::move(copy).with_cartesian_state(cartesian_state_from_vector(vector, epoch));
}

std::expected<Eigen::VectorXd, std::string> propagate_state_vector(bodies::Satellite& satellite,
                                                                  const time::ModifiedJulianDate& epoch,
                                                                  bool estimate_drag, bool estimate_srp) {
    const auto state = satellite.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    // The coefficients come from the satellite as it is, not from any estimate.
    return state_vector_from_cartesian(*state, estimate_drag, estimate_srp, satellite.drag_coefficient,
                                       satellite.srp_coefficient);
}

std::expected<Eigen::VectorXd, std::string> cartesian_vector_to_equinoctial(const Eigen::VectorXd& vector,
                                                                           const time::ModifiedJulianDate& epoch,
                                                                           double mu) {
    // Cartesian to Keplerian to equinoctial; copying the whole input below carries the parameter
    // entries through untouched.
    const auto kepler = elements::KeplerianElements::from_cartesian(cartesian_state_from_vector(vector, epoch), mu);
    if (!kepler) return std::unexpected(kepler.error().text);
    const auto e = elements::EquinoctialElements::from_keplerian(*kepler);
    Eigen::VectorXd out = vector;
    out.head<6>() << e.semi_major_axis, e.af, e.ag, e.chi, e.psi, e.mean_longitude;
    return out;
}

std::expected<Eigen::VectorXd, std::string> equinoctial_vector_to_cartesian(const Eigen::VectorXd& vector,
                                                                           const time::ModifiedJulianDate& epoch,
                                                                           double mu) {
    // Only the first six entries are read as elements; the way back goes through the Keplerian
    // form.
    const elements::EquinoctialElements e{vector[0], vector[1], vector[2], vector[3], vector[4], vector[5]};
    const auto state = e.to_keplerian().to_cartesian(epoch, frames::ReferenceFrame::TEME, mu);
    if (!state) return std::unexpected(state.error().text);
    if (!state->velocity) return std::unexpected("equinoctial state produced no velocity");
    Eigen::VectorXd out = vector;
    out.head<6>() << state->position.x, state->position.y, state->position.z, state->velocity->x, state->velocity->y,
        state->velocity->z;
    return out;
}

void regularize_equinoctial_state(Eigen::VectorXd& x) {
    // The explicit NaN test is needed because std::max(NaN, 1.0) returns its first argument, NaN.
    x[0] = std::isnan(x[0]) ? 1.0 : std::max(x[0], 1.0);
    const double e = std::hypot(x[1], x[2]);
    // Scaling both components by the same ratio keeps the direction of the eccentricity vector;
    // for example af = ag = 0.8 gives e ≈ 1.131, and both are multiplied by about 0.884.
    if (e >= FILTER_MAX_ECCENTRICITY) {
        x[1] *= FILTER_MAX_ECCENTRICITY / e;
        x[2] *= FILTER_MAX_ECCENTRICITY / e;
    }
    // Only L is wrapped; chi and psi are left as they are.
    x[5] = wrap_positive_angle(x[5]);
}

Eigen::VectorXd equinoctial_add_delta(const Eigen::VectorXd& state, const Eigen::VectorXd& delta) {
    // Only the sum's L is wrapped here, by the regularisation.
    Eigen::VectorXd sum = state + delta;
    regularize_equinoctial_state(sum);
    return sum;
}

void seed_parameter_variances(Eigen::MatrixXd& p, const Eigen::VectorXd& x, bool estimate_drag, bool estimate_srp) {
    if (!estimate_drag && !estimate_srp) return;
    // k keeps indices 6 and 7 inside both P and x when either is shorter than the flags suggest.
    const auto k = std::min(p.rows(), x.size());
    const auto seed = [&](Eigen::Index i) {
        // A variance the caller already set is kept.
        if (p(i, i) != 0.0) return;
        // For example a drag coefficient of 2.2 gives s = 1.1 and variance 1.21; a coefficient of
        // 0 gives the floor, variance 1e-4.
        const double s = std::max(0.5 * std::abs(x[i]), 0.01);
        p(i, i) = s * s;
    };
    // Index 6 holds whichever coefficient comes first; index 7 exists only when both are
    // estimated.
    if (k >= 7) seed(6);
    if (estimate_drag && estimate_srp && k >= 8) seed(7);
}

Eigen::VectorXd finite_difference_steps(bool estimate_drag, bool estimate_srp, std::optional<double> drag_coefficient,
                                        std::optional<double> srp_coefficient) {
    std::vector<double> steps = {1e-3, 1e-3, 1e-3, 1e-6, 1e-6, 1e-6};
    // For example c = 2.2 gives a step of 1.1; an absent coefficient gives 1e-4.
    const auto parameter_step = [](std::optional<double> c) { return c ? 0.5 * std::max(std::abs(*c), 1e-6) : 1e-4; };
    if (estimate_drag) steps.push_back(parameter_step(drag_coefficient));
    if (estimate_srp) steps.push_back(parameter_step(srp_coefficient));
    // Building the returned VectorXd from the Map copies the data, so nothing refers to the local
    // vector after return.
    return Eigen::Map<Eigen::VectorXd>(steps.data(), static_cast<Eigen::Index>(steps.size()));
}

std::expected<elements::CartesianState, std::string> regularized_reference_state(const elements::CartesianState& state,
                                                                              double mu) {
    auto kepler = elements::KeplerianElements::from_cartesian(state, mu);
    if (!kepler) return std::unexpected(kepler.error().text);
    constexpr double FLOOR = 1e-4;
    bool changed = false;
    if (kepler->eccentricity < FLOOR) {
        kepler->eccentricity = FLOOR;
        changed = true;
    }
    // Near-equatorial prograde orbits have small tan(i/2); raising it gives i = 2·atan(1e-4) ≈
    // 2e-4 rad, while near-retrograde orbits have large tan(i/2) and are untouched.
    if (std::abs(std::tan(kepler->inclination / 2.0)) < FLOOR) {
        kepler->inclination = 2.0 * std::atan(FLOOR);
        changed = true;
    }
    // Returning the input as it is avoids round-trip error when no floor was applied.
    if (!changed) return state;
    auto rebuilt = kepler->to_cartesian(state.epoch, state.reference_frame, mu);
    if (!rebuilt) return std::unexpected(rebuilt.error().text);
    return *rebuilt;
}

std::expected<Eigen::Matrix<double, 6, 6>, std::string> element_jacobian(const elements::CartesianState& state) {
    const auto reference = regularized_reference_state(state, elements::EGM96_EARTH_MU);
    if (!reference) return std::unexpected(reference.error());
    // The Jacobian is taken at the regularised reference, not at the state itself, so it can
    // differ slightly from the exact one at circular or equatorial orbits.
    const auto j = elements::cartesian_to_equinoctial_with_jacobian(*reference, elements::EGM96_EARTH_MU);
    if (!j) return std::unexpected(j.error());
    return j->jacobian;
}

bool straighter_in_cartesian(const Eigen::VectorXd& x, const Eigen::MatrixXd& p, double resolution) {
    if (x.size() < 6 || p.rows() < 6 || p.cols() < 6) return false;
    // x is equinoctial here, so x[0] is the semi-major axis and p is the element covariance.
    const double a = std::abs(x[0]);
    const double sigma_a = std::sqrt(std::max(p(0, 0), 0.0));
    // The larger of the af and ag variances stands for the eccentricity spread.
    const double sigma_e = std::sqrt(std::max({p(1, 1), p(2, 2), 0.0}));
    const double bend_in_elements = sigma_a * sigma_e + a * sigma_e * sigma_e;
    const double sag_in_cartesian = a * std::max(p(5, 5), 0.0) / 2.0;
    // For example a = 7000 km, σa = 10 km, σe = 1e-3 and p(5,5) = 1e-8 give a bend of 0.017 km and
    // a sag of 3.5e-5 km, so Cartesian is chosen when the resolution is below 0.068 km.
    return bend_in_elements > resolution / 4.0 && sag_in_cartesian < bend_in_elements;
}

double position_resolution(const bodies::Observation& observation, const Eigen::VectorXd& c,
                           const time::ModifiedJulianDate& epoch, const Eigen::MatrixXd& r) {
    double finest = std::numeric_limits<double>::infinity();
    // The first three Jacobian columns are the partials with respect to position.
    const auto h = bodies::measurement_partials(observation, cartesian_state_from_vector(c, epoch), true);
    if (!h || !h->jacobian) return finest;
    // Channels present in only one of H and R are ignored.
    const auto m = std::min<Eigen::Index>(h->jacobian->rows(), r.rows());
    for (Eigen::Index i = 0; i < m; ++i) {
        const double gradient = h->jacobian->row(i).head<3>().norm();
        // Channels blind to position, or with a negative noise entry, are skipped; for example σ =
        // 1e-5 rad and a gradient of 1e-4 rad/km give 0.1 km.
        if (gradient > 0.0 && r(i, i) >= 0.0) finest = std::min(finest, std::sqrt(r(i, i)) / gradient);
    }
    return finest;
}

}  // namespace tarvelo::estimation
