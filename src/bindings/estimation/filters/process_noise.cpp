// ProcessNoise: an immutable continuous-time noise model and its discrete Q for one step.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/matrix_rows.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::ProcessNoise;

namespace TARVELO_FILE_LOCAL {

// The Python constructor maps to ProcessNoise::diagonal, so the densities form a diagonal model.
// This layer moves the list in without checking it.
ProcessNoise create(std::vector<double> spectral_densities) {
    return ProcessNoise::diagonal(std::move(spectral_densities));
}
// Both lists are moved straight into ProcessNoise::cartesian with no value_or_raise around it, so
// this layer adds no length or sign check.
ProcessNoise cartesian(std::vector<double> acceleration_psd, std::vector<double> extra_psd) {
    return ProcessNoise::cartesian(std::move(acceleration_psd), std::move(extra_psd));
}
// The six default factories take no arguments and are bound as static methods, so they receive
// neither the class nor an instance.
ProcessNoise default_cartesian() { return ProcessNoise::default_cartesian(); }
ProcessNoise default_cartesian_with_drag() { return ProcessNoise::default_cartesian_with_drag(); }
ProcessNoise default_cartesian_with_drag_srp() { return ProcessNoise::default_cartesian_with_drag_srp(); }
ProcessNoise default_equinoctial() { return ProcessNoise::default_equinoctial(); }
ProcessNoise default_equinoctial_with_drag() { return ProcessNoise::default_equinoctial_with_drag(); }
ProcessNoise default_equinoctial_with_drag_srp() { return ProcessNoise::default_equinoctial_with_drag_srp(); }
// correlation_time stays a TimeSpan here and is reduced to seconds by the core. Under the
// documented sigma^2 * |correlation_time|, a sigma of 1e-9 km/s^2 over 100 s gives 1e-18 * 100 =
// 1e-16 per axis.
ProcessNoise from_unmodeled_acceleration(double acceleration_sigma, time::TimeSpan correlation_time) {
    return ProcessNoise::from_unmodeled_acceleration(acceleration_sigma, correlation_time);
}
// Passing None for extra_psd and passing an empty list make the same call, since value_or
// substitutes an empty vector. This is the only factory in the file whose result goes through
// value_or_raise, so it alone turns a core error into a Python exception.
ProcessNoise equinoctial_from_acceleration_psd(double acceleration_psd, elements::CartesianState reference_state,
                                               std::optional<std::vector<double>> extra_psd) {
    return value_or_raise(ProcessNoise::equinoctial_from_acceleration_psd(
        acceleration_psd, reference_state, extra_psd.value_or(std::vector<double>{})));
}

// dimension() is cast to int64 so that Python receives a plain signed integer.
std::int64_t dimension_of(const ProcessNoise& p) { return static_cast<std::int64_t>(p.dimension()); }

// The model is read under a shared borrow, and Q comes back as nested row lists. dt_seconds, sign
// included, is handed to discrete_q unchanged.
std::vector<std::vector<double>> discrete_q(PyObject* self, double dt_seconds) {
    SharedBorrow borrowed(borrow_of<ProcessNoise>(self));
    return matrix_rows(value_of<ProcessNoise>(self).discrete_q(dt_seconds));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<ProcessNoise>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = ProcessNoise;
    // Only the constructor and the nine static factories create instances, and dimension is
    // read-only.
    return class_builder<P>("tarvelo.estimation.ProcessNoise",
                            "Continuous-to-discrete process-noise model for Kalman filters.")
        .constructor<create>({req("spectral_densities")})
        .def(static_method<"default_cartesian", default_cartesian>(
            {}, "Acceleration PSD 1e-15 km^2/s^3 on each of three Cartesian axes (dimension 6)."))
        .def(static_method<"default_cartesian_with_drag", default_cartesian_with_drag>(
            {}, "default_cartesian with a drag parameter density of 1e-8 (dimension 7)."))
        .def(static_method<"default_cartesian_with_drag_srp", default_cartesian_with_drag_srp>(
            {}, "default_cartesian with drag and SRP parameter densities of 1e-8 (dimension 8)."))
        .def(static_method<"default_equinoctial", default_equinoctial>(
            {}, "Diagonal element-space densities for a low Earth orbit over [a, af, ag, chi, psi, L]."))
        .def(static_method<"default_equinoctial_with_drag", default_equinoctial_with_drag>(
            {}, "default_equinoctial followed by a drag parameter density of 1e-8."))
        .def(static_method<"default_equinoctial_with_drag_srp", default_equinoctial_with_drag_srp>(
            {}, "default_equinoctial followed by drag and SRP parameter densities of 1e-8."))
        .def(static_method<"cartesian", cartesian>(
            {req("acceleration_psd"), req("extra_psd")},
            "Per-axis acceleration densities (km^2/s^3) and uncoupled parameter densities, stored unchanged."))
        .def(static_method<"from_unmodeled_acceleration", from_unmodeled_acceleration>(
            {req("acceleration_sigma"), req("correlation_time")},
            "sigma^2 * |correlation_time| (s) on each of three Cartesian axes."))
        .def(static_method<"equinoctial_from_acceleration_psd", equinoctial_from_acceleration_psd>(
            {req("acceleration_psd"), req("reference_state"), opt("extra_psd", "None")},
            "Diagonal element-space densities: the equinoctial image of the acceleration PSD averaged over one "
            "revolution of the reference orbit, then extra_psd."))
        .property("dimension", derived_getter<P, dimension_of>, nullptr, "The state dimension the model covers.")
        .def(method<"get_discrete_q", discrete_q>({req("dt_seconds")},
                                                  "Q for a step of |dt_seconds|, as a list of rows."))
        .build();
}

}  // namespace tarvelo::py
