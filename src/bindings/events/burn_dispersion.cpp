// BurnDispersion: a configuration value, checked once when built and read-only afterwards.
#include "bindings/events/burn_dispersion.hpp"

#include "bindings/elements/value_access.hpp"
#include "bindings/toolkit/entry.hpp"

namespace tarvelo::py {
namespace {

using events::BurnDispersion;

namespace TARVELO_FILE_LOCAL {

// create returns either the checked value or an error. value_or_raise unwraps the value or turns
// the error into a Python exception, so no unchecked dispersion reaches Python.
BurnDispersion make_dispersion(double magnitude_sigma, double pointing_sigma, double timing_sigma,
                               std::uint64_t seed) {
    return value_or_raise(BurnDispersion::create(magnitude_sigma, pointing_sigma, timing_sigma, seed));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The constructor requires all four values and every property is read-only. The sigmas and the
// seed therefore stay exactly as checked at construction.
PyTypeObject* ClassBinding<BurnDispersion>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using D = BurnDispersion;
    return class_builder<D>("tarvelo.events.BurnDispersion",
                            "Seeded one-sigma execution errors of burns: magnitude (fraction), pointing (rad) and "
                            "timing (s).")
        .constructor<make_dispersion>({req("magnitude_sigma"), req("pointing_sigma"), req("timing_sigma"), req("seed")})
        .property("magnitude_sigma", field_getter<D, &D::magnitude_sigma>, nullptr,
                  "One-sigma relative error of the delta-v magnitude.")
        .property("pointing_sigma", field_getter<D, &D::pointing_sigma>, nullptr,
                  "One-sigma pointing error per transverse axis (rad).")
        .property("timing_sigma", field_getter<D, &D::timing_sigma>, nullptr, "One-sigma timing error (s).")
        .property("seed", field_getter<D, &D::seed>, nullptr, "Seed of the draws.")
        .build();
}

}  // namespace tarvelo::py
