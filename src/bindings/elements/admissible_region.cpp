// ARBounds and AdmissibleRegion: the bounds that clip an angles-only tracklet's (range, range
// rate) plane to closed orbits of interest, and a sampled region of (range, range rate, weight)
// particles. Nothing is validated here; the core applies the bounds.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using estimation::AdmissibleRegion;
using estimation::ARBounds;

namespace TARVELO_FILE_LOCAL {

// A left-out curvature_k_sigma keeps the default gate; None disables it.
ARBounds create_bounds(const Args& a) {
    // The left-out default is taken from a default-constructed ARBounds, so it matches what the
    // static default() method returns. The first three arguments are read positionally, in the
    // order perigee, apogee, eccentricity.
    return ARBounds{a.get<double>(0), a.get<double>(1), a.get<double>(2),
                    a.get_or<std::optional<double>>(3, ARBounds{}.curvature_k_sigma)};
}

// The repr leaves out curvature_k_sigma. It reads the value under a shared borrow and formats each
// number with text::plain.
PyObject* bounds_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<ARBounds>(self));
        const ARBounds& b = value_of<ARBounds>(self);
        return to_py(fmt::format("ARBounds(perigee_altitude_min={}, apogee_altitude_max={}, eccentricity_max={})",
                                 text::plain(b.perigee_altitude_min), text::plain(b.apogee_altitude_max),
                                 text::plain(b.eccentricity_max)));
    });
}

AdmissibleRegion create_region(time::ModifiedJulianDate fit_epoch, ARBounds bounds,
                               std::vector<std::array<double, 3>> particles) {
    // The region starts with no particles, and each triple is appended as (range, range rate,
    // weight) in list order. An empty list gives an empty region, and weights are not checked or
    // normalised.
    AdmissibleRegion region{fit_epoch, bounds, {}};
    for (const auto& p : particles) region.particles.push_back({p[0], p[1], p[2]});
    return region;
}

// This is the inverse of create_region: each particle goes back to a (range, range rate, weight)
// triple, so a region built from a list returns that same list.
std::vector<std::array<double, 3>> particles(const AdmissibleRegion& r) {
    std::vector<std::array<double, 3>> out;
    for (const auto& p : r.particles) out.push_back({p.range, p.range_rate, p.weight});
    return out;
}

// Only the particle count is shown, not the particles themselves; the epoch uses its debug text.
PyObject* region_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<AdmissibleRegion>(self));
        const AdmissibleRegion& r = value_of<AdmissibleRegion>(self);
        return to_py(
            fmt::format("AdmissibleRegion(fit_epoch={}, n_particles={})", r.fit_epoch.debug(), r.particles.size()));
    });
}

bool is_empty(PyObject* self) {
    SharedBorrow borrowed(borrow_of<AdmissibleRegion>(self));
    return value_of<AdmissibleRegion>(self).particles.empty();
}

// This backs Python's len(). Because the type has no nb_bool, Python also uses it for truth
// testing, so an empty region is falsy.
Py_ssize_t length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<AdmissibleRegion>(self));
    return static_cast<Py_ssize_t>(value_of<AdmissibleRegion>(self).particles.size());
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property has a null setter, so bounds are read-only after construction. The
// curvature_k_sigma default is shown in the signature as "...", because leaving it out and passing
// None mean different things.
PyTypeObject* ClassBinding<ARBounds>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using B = ARBounds;
    return class_builder<B>("tarvelo.elements.ARBounds",
                            "Admissible-region bounds: perigee and apogee altitudes (km above the WGS-84 equatorial "
                            "radius), the largest eccentricity and the curvature gate's k (None: no gate).")
        .constructor<create_bounds>({req("perigee_altitude_min"), req("apogee_altitude_max"), req("eccentricity_max"),
                                     opt("curvature_k_sigma", "...")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&bounds_repr))
        .property("perigee_altitude_min", field_getter<B, &B::perigee_altitude_min>, nullptr, "km.")
        .property("apogee_altitude_max", field_getter<B, &B::apogee_altitude_max>, nullptr, "km.")
        .property("eccentricity_max", field_getter<B, &B::eccentricity_max>, nullptr, "The largest eccentricity.")
        .property("curvature_k_sigma", field_getter<B, &B::curvature_k_sigma>, nullptr,
                  "k of the curvature gate, or None when the gate is disabled.")
        .def(static_method<"default", [] { return ARBounds{}; }>(
            {}, "150 km, 50,000 km, eccentricity 0.99 and a curvature gate of 5 sigma."))
        .build();
}

PyTypeObject* ClassBinding<AdmissibleRegion>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = AdmissibleRegion;
    return class_builder<R>("tarvelo.elements.AdmissibleRegion",
                            "A sampled admissible region: the fit epoch, the bounds used and the (range km, range "
                            "rate km/s, weight) particles.")
        .constructor<create_region>({req("fit_epoch"), req("bounds"), req("particles")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&region_repr))
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .property("fit_epoch", field_getter<R, &R::fit_epoch>, nullptr, "The epoch of every particle.")
        .property("bounds", field_getter<R, &R::bounds>, nullptr, "A copy of the bounds.")
        .property("particles", derived_getter<R, particles>, nullptr, "(range, range rate, weight) tuples.")
        .def(method<"is_empty", is_empty>({}, "True when the region holds no particle."))
        .build();
}

}  // namespace tarvelo::py
