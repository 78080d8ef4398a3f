// TrackletFit: the mid-epoch summary of a tracklet. The constructor fills the required fields;
// only Tracklet.fit fills the accelerations, covariances and observer acceleration.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::TrackletFit;

namespace TARVELO_FILE_LOCAL {

// Unpacks the two-element arrays: index 0 of angles and angle_rates is right ascension and index 1
// is declination. Members not assigned here keep TrackletFit's default values.
TrackletFit create(estimation::TrackletModality modality, time::ModifiedJulianDate epoch, std::array<double, 2> angles,
                   std::array<double, 2> angle_rates, std::optional<std::array<double, 2>> range,
                   elements::CartesianState observer_state) {
    TrackletFit fit;
    fit.modality = modality;
    fit.epoch = epoch;
    fit.right_ascension = angles[0];
    fit.declination = angles[1];
    fit.right_ascension_rate = angle_rates[0];
    fit.declination_rate = angle_rates[1];
    // The range is (range, range rate). For example, [1200.0, -0.5] becomes the pair (1200.0,
    // -0.5), and None leaves the field at its default.
    if (range) fit.range = std::pair{(*range)[0], (*range)[1]};
    // Moved rather than copied, since the by-value parameter is not used again.
    fit.observer_state = std::move(observer_state);
    return fit;
}

// A covariance as a list of three row lists, or None.
template <auto Field>
PyObject* covariance(PyObject* self, void*) {
    // Field is a member pointer to an optional 3x3 matrix. One instantiation serves each of the
    // two covariance properties.
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TrackletFit>(self));
        // This is a reference into the stored value, valid only while the borrow is held, and the
        // borrow covers all the row building below.
        const auto& matrix = value_of<TrackletFit>(self).*Field;
        if (!matrix) return Py_NewRef(Py_None);
        // Nested vectors make to_py produce a list of three lists. rows[r][c] is entry (r, c), so
        // rows[1][2] is the rate-by-acceleration term.
        std::vector<std::vector<double>> rows(3);
        for (int r = 0; r < 3; ++r) rows[r] = {(*matrix)(r, 0), (*matrix)(r, 1), (*matrix)(r, 2)};
        return to_py(rows);
    });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TrackletFit>(self));
        const TrackletFit& f = value_of<TrackletFit>(self);
        // Shows only the modality, the epoch and the two angles. Angles are printed to six
        // decimals, so ra=0.5 renders as ra=0.500000.
        return to_py(fmt::format("TrackletFit(modality={}, epoch={}, ra={:.6f}, dec={:.6f})", to_string(f.modality),
                                 f.epoch.debug(), f.right_ascension, f.declination));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The constructor takes only the six required fields. Every property is read-only, and the repr
// slot is registered beside them.
PyTypeObject* ClassBinding<TrackletFit>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using F = TrackletFit;
    return class_builder<F>("tarvelo.elements.TrackletFit",
                            "A tracklet summarised at its mid-epoch: right ascension and declination (rad) with "
                            "their raw coordinate rates (rad/s), an optional (range km, range rate km/s), and the "
                            "observer's state. Accelerations, covariances and the observer acceleration are filled "
                            "only by Tracklet.fit.")
        .constructor<create>({req("modality"), req("epoch"), req("angles"), req("angle_rates"), req("range"),
                              req("observer_state")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .property("modality", field_getter<F, &F::modality>, nullptr, "The source tracklet's modality.")
        .property("epoch", field_getter<F, &F::epoch>, nullptr, "The mid-epoch.")
        .property("right_ascension", field_getter<F, &F::right_ascension>, nullptr, "rad, [-pi, pi).")
        .property("declination", field_getter<F, &F::declination>, nullptr, "rad.")
        .property("right_ascension_rate", field_getter<F, &F::right_ascension_rate>, nullptr,
                  "d(ra)/dt (rad/s), without a cos(declination) factor.")
        .property("declination_rate", field_getter<F, &F::declination_rate>, nullptr, "rad/s.")
        .property("range", field_getter<F, &F::range>, nullptr, "(range km, range rate km/s), or None.")
        .property("observer_state", field_getter<F, &F::observer_state>, nullptr, "The observer at the epoch.")
        .property("right_ascension_acceleration", field_getter<F, &F::right_ascension_acceleration>, nullptr,
                  "rad/s^2, or None.")
        .property("declination_acceleration", field_getter<F, &F::declination_acceleration>, nullptr,
                  "rad/s^2, or None.")
        .property("right_ascension_covariance", covariance<&F::right_ascension_covariance>, nullptr,
                  "Rows of the covariance of (ra, ra rate, ra acceleration), or None.")
        .property("declination_covariance", covariance<&F::declination_covariance>, nullptr,
                  "Rows of the covariance of (dec, dec rate, dec acceleration), or None.")
        .property("observer_acceleration", field_getter<F, &F::observer_acceleration>, nullptr,
                  "km/s^2 from a quadratic of the observer positions, or None.")
        .build();
}

}  // namespace tarvelo::py
