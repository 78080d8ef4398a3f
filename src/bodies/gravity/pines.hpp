#pragma once
// Spherical-harmonic gravity by Pines' singularity-free method, in normalised form.
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "bodies/earth_model.hpp"
#include "bodies/gravity/gravity_table.hpp"

namespace tarvelo::bodies {

// Recurrence factors and work arrays for fields up to one degree. Built once (it allocates);
// every evaluation afterwards allocates nothing. One workspace per thread.
class PinesWorkspace {
public:
    explicit PinesWorkspace(int max_degree);

    [[nodiscard]] int max_degree() const noexcept { return degree_; }

    // Harmonic part (degrees 2..degree, all orders) of the field at a body-fixed position,
    // body-fixed, km/s^2. The degree is limited to the table's and the workspace's.
    [[nodiscard]] Eigen::Vector3d harmonics(const Eigen::Vector3d& r_body_fixed, const GravityTable& table, double mu,
                                            double radius, int degree);

    // Total gravity of `model` at an inertial position: -mu r/|r|^3 plus M^T times the
    // harmonics at M r (M inertial -> body-fixed). Below degree 2 the central term alone;
    // zero at the origin.
    [[nodiscard]] Eigen::Vector3d acceleration(const Eigen::Vector3d& r_inertial, const Eigen::Matrix3d& m,
                                               const EarthModel& model, int degree);

private:
    [[nodiscard]] std::size_t at(int n, int m) const noexcept { return static_cast<std::size_t>(n * width_ + m); }

    int degree_;
    int width_;  // degree_ + 2: the recursion runs one degree higher
    std::vector<double> diagonal_, alpha_, beta_, order_ratio_, degree_ratio_;
    std::vector<double> legendre_, re_, im_, rho_n_;
};

// The gravity of `table` (its own mu and radius) at an inertial position, to the table's
// degree or to `cap` when given; the workspace must cover that degree.
[[nodiscard]] Eigen::Vector3d acceleration_spherical_harmonics(PinesWorkspace& workspace,
                                                               const Eigen::Vector3d& r_inertial,
                                                               const Eigen::Matrix3d& m, const GravityTable& table,
                                                               std::optional<unsigned> cap);

}  // namespace tarvelo::bodies
