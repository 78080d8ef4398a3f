// OrbitDeterminationReport: the read-only quality summary of a batch fit, graded on each read.
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::OrbitDeterminationReport;

namespace TARVELO_FILE_LOCAL {
using R = OrbitDeterminationReport;

// Takes the eleven report values in the order the braced initialiser below fills them. That list
// is positional, so adding or reordering a field of R means editing this signature, the list and
// the req names in build together.
R create(double coverage, double periods, std::uint64_t number_of_sensors, std::uint64_t number_of_phenomenologies,
         double position_sigma, double velocity_sigma, double geometry, std::optional<double> rms,
         std::optional<double> weighted_rms, bool converged, double residual_trend_r_squared) {
    return {coverage,       periods,  number_of_sensors, number_of_phenomenologies, position_sigma,
            velocity_sigma, geometry, rms,               weighted_rms,              converged,
            residual_trend_r_squared};
}

// Grades on demand from the stored values, so a report built by hand in Python is graded by the
// same rule as one from a solve.
estimation::OrbitDeterminationQuality quality(const R& r) { return r.quality(); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Exposes a constructor so reports can be built directly. Every argument is required, including
// rms and weighted_rms, which must be passed explicitly even when they are None.
PyTypeObject* ClassBinding<OrbitDeterminationReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    auto builder = class_builder<R>("tarvelo.estimation.OrbitDeterminationReport",
                                    "Quality summary produced after a `BatchLeastSquares` solve.");
    builder.constructor<create>({req("coverage"), req("periods"), req("number_of_sensors"),
                                 req("number_of_phenomenologies"), req("position_sigma"), req("velocity_sigma"),
                                 req("geometry"), req("rms"), req("weighted_rms"), req("converged"),
                                 req("residual_trend_r_squared")});
    // Every field property has a null setter, so a report cannot be changed from Python once
    // built; quality can only differ between reports with different values.
    return builder
        .property("coverage", field_getter<R, &R::coverage>, nullptr,
                  "Fraction of the 24 mean-anomaly bins (15 deg wide) the observations cover.")
        .property("periods", field_getter<R, &R::periods>, nullptr, "Span of the fit window in orbital periods.")
        .property("number_of_sensors", field_getter<R, &R::number_of_sensors>, nullptr,
                  "Distinct sensor ids that contributed observations.")
        .property("number_of_phenomenologies", field_getter<R, &R::number_of_phenomenologies>, nullptr,
                  "Distinct measurement kinds among range, angles-only and TDOA.")
        .property("position_sigma", field_getter<R, &R::position_sigma>, nullptr,
                  "Trace-RSS position sigma of the post-fit RIC covariance [km].")
        .property("velocity_sigma", field_getter<R, &R::velocity_sigma>, nullptr,
                  "Trace-RSS velocity sigma of the post-fit RIC covariance [km/s].")
        .property("geometry", field_getter<R, &R::geometry>, nullptr,
                  "Line-of-sight diversity, 2 atan(s_mid / s_max) [deg].")
        .property("rms", field_getter<R, &R::rms>, nullptr,
                  "Unweighted RMS of the dominant residual component [km]; None without residuals.")
        .property("weighted_rms", field_getter<R, &R::weighted_rms>, nullptr,
                  "Weighted RMS in measurement-sigma units; None when none was formed.")
        .property("converged", field_getter<R, &R::converged>, nullptr, "Whether the solver reported convergence.")
        .property("residual_trend_r_squared", field_getter<R, &R::residual_trend_r_squared>, nullptr,
                  "R² of a straight line through the dominant residual component against time.")
        .property("quality", derived_getter<R, quality>, nullptr, "The quality grade of these values.")
        .build();
}

}  // namespace tarvelo::py
