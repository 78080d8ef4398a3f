// DivertConfig, DivertSample and LaunchReachableSet: the divert runs without the interpreter
// lock; the extent and columns are computed from the particles on every read.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bindings/bodies/launch_vehicle.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/launch_classes.hpp"
#include "bindings/elements/state_columns.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using events::DivertConfig;
using events::DivertSample;
using events::LaunchReachableSet;

namespace TARVELO_FILE_LOCAL {

// Only the query epoch is required; priority, cone and seed keep DivertConfig's defaults until a
// with_* copy changes them.
DivertConfig make_config(time::ModifiedJulianDate query_epoch) {
    DivertConfig c;
    c.query_epoch = query_epoch;
    return c;
}
// Assigning to the optional engages the cone. Nothing checks the half-angle here; the config is
// checked by the divert, as its docstring states.
DivertConfig with_max_divert_angle(PyObject* self, double half_angle) {
    auto c = copy_of<DivertConfig>(self);
    c.max_divert_angle = half_angle;
    return c;
}
// Resetting the optional means no cone, so directions are drawn over the full sphere.
DivertConfig without_cone(PyObject* self) {
    auto c = copy_of<DivertConfig>(self);
    c.max_divert_angle.reset();
    return c;
}

// Euclidean length of a vector, used only to show |dv| in the sample repr.
double norm(const elements::CartesianVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
std::string sample_text(const DivertSample& s) { return fmt::format("DivertSample(|dv|={})", text::plain(norm(s.delta_v))); }

// The profile is read in place under its shared borrow while the lock is released.
LaunchReachableSet divert(const Args& a) {
    // The profile is kept as the raw Python object so it can be borrowed and read in place, not
    // copied like the other arguments.
    PyObject* profile = a[0];
    // A non-profile is sent through the same a.get conversion as the other arguments, so it fails
    // the same way they do. For a real profile the value is never copied.
    if (!is_instance<events::AscentProfile>(profile)) (void)a.get<events::AscentProfile>(0);
    // The vehicle, epoch and config are copied into locals while the lock is held. The lambda then
    // reads only C++ values.
    events::LaunchVehicle vehicle = a.get<events::LaunchVehicle>(1);
    time::ModifiedJulianDate t = a.get<time::ModifiedJulianDate>(2);
    DivertConfig config = a.get<DivertConfig>(3);
    // The shared borrow is taken before the reference and lives until the function returns. It
    // covers the whole lock-free divert, so no exclusive borrow of the profile can start while
    // `flown` is being read.
    SharedBorrow borrowed(borrow_of<events::AscentProfile>(profile));
    const events::AscentProfile& flown = value_of<events::AscentProfile>(profile);
    return value_or_raise(without_gil([&] { return LaunchReachableSet::divert(flown, vehicle, t, config); }));
}

double extent(const LaunchReachableSet& set) {
    // A nominal flight that met the surface leaves no reference to measure from; flagged particles
    // (not-a-number positions) are skipped by the comparison.
    if (std::isnan(set.nominal.position.x)) return std::numeric_limits<double>::quiet_NaN();
    // Starting at 0 makes an empty cloud report an extent of 0, not NaN. A NaN distance from a
    // flagged particle fails d > out and is skipped. For example, distances 3.2, NaN and 7.5 give
    // 7.5.
    double out = 0.0;
    for (const auto& s : set.samples) {
        const double d = s.state.position.distance(set.nominal.position);
        if (d > out) out = d;
    }
    return out;
}
std::vector<double> delta_vs(const LaunchReachableSet& set) {
    // Each impulse is wrapped in an engaged optional to fit the same vector_column shape as the
    // velocities.
    return vector_column(set.samples, [](const DivertSample& s) { return std::optional(s.delta_v); });
}
std::vector<double> positions(const LaunchReachableSet& set) {
    return vector_column(set.samples, [](const DivertSample& s) { return std::optional(s.state.position); });
}
std::vector<double> velocities(const LaunchReachableSet& set) {
    return vector_column(set.samples, [](const DivertSample& s) { return s.state.velocity; });
}
// Used for both length slots, so len() counts particles, flagged ones included.
Py_ssize_t length(PyObject* self) {
    return static_cast<Py_ssize_t>(value_of<LaunchReachableSet>(self).samples.size());
}
std::string set_text(const LaunchReachableSet& set) {
    return fmt::format("LaunchReachableSet(samples={}, budget={})", set.samples.size(), text::plain(set.budget));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The constructor needs only the query epoch. Every other change returns a new copy, and all
// properties are read-only.
PyTypeObject* ClassBinding<DivertConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = DivertConfig;
    return class_builder<C>("tarvelo.elements.DivertConfig",
                            "Query epoch, cloud density, optional steering cone and seed of a divert; checked by "
                            "the divert.")
        .constructor<make_config>({req("query_epoch")})
        .def(method<"with_priority", with_field<C, &C::priority>>({req("priority")}, "A copy with the cloud density."))
        .def(method<"with_max_divert_angle", with_max_divert_angle>({req("half_angle")},
                                                                     "A copy with a steering cone (rad)."))
        .def(method<"without_cone", without_cone>({}, "A copy diverting over the full sphere."))
        .def(method<"with_seed", with_field<C, &C::seed>>({req("seed")}, "A copy with the direction seed."))
        .property("query_epoch", field_getter<C, &C::query_epoch>, nullptr, "Epoch the particles reach.")
        .property("priority", field_getter<C, &C::priority>, nullptr, "Cloud density: 1024, 256 or 64 particles.")
        .property("max_divert_angle", field_getter<C, &C::max_divert_angle>, nullptr, "Cone half-angle (rad) or None.")
        .property("seed", field_getter<C, &C::seed>, nullptr, "Seed of the direction draws.")
        .identity_hash()
        .build();
}

PyTypeObject* ClassBinding<DivertSample>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = DivertSample;
    return class_builder<S>("tarvelo.elements.DivertSample", "One divert particle.")
        .property("delta_v", field_getter<S, &S::delta_v>, nullptr, "The TEME impulse at the divert time (km/s).")
        .property("state", field_getter<S, &S::state>, nullptr, "The TEME state at the query epoch.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<S, sample_text>))
        .identity_hash()
        .build();
}

// Only epoch, samples, nominal and budget are stored. The extent and flattened columns are
// recomputed from the particles on each read.
PyTypeObject* ClassBinding<LaunchReachableSet>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = LaunchReachableSet;
    return class_builder<R>("tarvelo.elements.LaunchReachableSet",
                            "Where an ascending vehicle could be at a query epoch after spending its remaining "
                            "delta-v in another direction.")
        .def(static_method<"divert", divert>({req("profile"), req("vehicle"), req("t"), req("config")},
                                             "The divert cloud at `t` (within liftoff and injection). A particle "
                                             "(or the nominal) whose two-body flight meets the Earth's surface "
                                             "(the WGS 84 ellipsoid) before the query epoch stays in the cloud, "
                                             "flagged: its position is NaN and it has no velocity."))
        .property("epoch", field_getter<R, &R::epoch>, nullptr, "The query epoch.")
        .property("samples", field_getter<R, &R::samples>, nullptr, "The particles in sampling order.")
        .property("nominal", field_getter<R, &R::nominal>, nullptr,
                  "The no-divert state at the query epoch (NaN position, no velocity when its flight met the "
                  "surface).")
        .property("budget", field_getter<R, &R::budget>, nullptr, "Delta-v each particle spent (km/s).")
        .property("extent", derived_getter<R, extent>, nullptr,
                  "Largest distance of a particle from the nominal (km), flagged particles left out; NaN when the "
                  "nominal itself met the surface.")
        .property("delta_vs", derived_getter<R, delta_vs>, nullptr, "Flattened impulses (km/s).")
        .property("positions", derived_getter<R, positions>, nullptr, "Flattened particle positions (km).")
        .property("velocities", derived_getter<R, velocities>, nullptr, "Flattened particle velocities (km/s).")
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .slot(Py_mp_length, reinterpret_cast<void*>(&length))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<R, set_text>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
