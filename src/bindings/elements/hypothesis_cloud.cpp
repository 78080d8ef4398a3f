// Hypothesis and HypothesisCloud: candidate inertial states of one tracklet with frame-tagged
// covariances and weights. The column properties read one field per hypothesis without copying
// covariances.
#include <fmt/format.h>

#include <limits>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::Hypothesis;
using estimation::HypothesisCloud;

namespace TARVELO_FILE_LOCAL {

// State and covariance are moved into the hypothesis. The weight is stored as given, with no
// normalisation or sign check, and the epoch is not compared with the state.
Hypothesis create_hypothesis(time::ModifiedJulianDate epoch, elements::CartesianState state,
                             elements::CovarianceMatrix covariance, double weight) {
    return Hypothesis{epoch, std::move(state), std::move(covariance), weight};
}

// The hypotheses are moved in as given, and their epochs are not compared with the cloud's epoch.
HypothesisCloud create_cloud(time::ModifiedJulianDate epoch, std::vector<Hypothesis> hypotheses) {
    return HypothesisCloud{epoch, std::move(hypotheses)};
}

// The weight is shown with four decimals, so 0.123456 prints as 0.1235.
PyObject* hypothesis_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<Hypothesis>(self));
        const Hypothesis& h = value_of<Hypothesis>(self);
        return to_py(fmt::format("Hypothesis(epoch={}, weight={:.4f})", h.epoch.debug(), h.weight));
    });
}

PyObject* cloud_repr(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<HypothesisCloud>(self));
        const HypothesisCloud& c = value_of<HypothesisCloud>(self);
        // Reports only the count of hypotheses, not their contents.
        return to_py(fmt::format("HypothesisCloud(epoch={}, n_hypotheses={})", c.epoch.debug(), c.hypotheses.size()));
    });
}

// One weight per hypothesis in stored order; an empty cloud gives an empty list.
std::vector<double> weights(const HypothesisCloud& c) {
    std::vector<double> out;
    for (const auto& h : c.hypotheses) out.push_back(h.weight);
    return out;
}

// Each hypothesis's own epoch, which may differ from the cloud's, since create_cloud does not
// check them.
std::vector<time::ModifiedJulianDate> epochs(const HypothesisCloud& c) {
    std::vector<time::ModifiedJulianDate> out;
    for (const auto& h : c.hypotheses) out.push_back(h.epoch);
    return out;
}

// Flattens to 3n values, with hypothesis i at indices 3i to 3i+2; two hypotheses give six numbers.
std::vector<double> positions(const HypothesisCloud& c) {
    std::vector<double> out;
    for (const auto& h : c.hypotheses)
        out.insert(out.end(), {h.state.position.x, h.state.position.y, h.state.position.z});
    return out;
}

// Three NaN for a state without velocity keep the list aligned with the positions.
std::vector<double> velocities(const HypothesisCloud& c) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> out;
    for (const auto& h : c.hypotheses) {
        const auto& v = h.state.velocity;
        // All three components test the same optional, so a state is either fully present or three
        // NaN.
        out.insert(out.end(), {v ? v->x : nan, v ? v->y : nan, v ? v->z : nan});
    }
    return out;
}

// Reads the size under the borrow; True exactly when length would return 0.
bool is_empty(PyObject* self) {
    SharedBorrow borrowed(borrow_of<HypothesisCloud>(self));
    return value_of<HypothesisCloud>(self).hypotheses.empty();
}

// Backs len() through the sequence-length slot; with no bool slot defined, CPython also uses it
// for truth, so an empty cloud is falsy.
Py_ssize_t length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<HypothesisCloud>(self));
    return static_cast<Py_ssize_t>(value_of<HypothesisCloud>(self).hypotheses.size());
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// No str slot is set, so str() falls back to this repr. All fields are read-only.
PyTypeObject* ClassBinding<Hypothesis>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using H = Hypothesis;
    return class_builder<H>("tarvelo.elements.Hypothesis",
                            "One candidate orbit of a tracklet: an inertial state (km, km/s) with its covariance "
                            "and a weight, at an epoch.")
        .constructor<create_hypothesis>({req("epoch"), req("state"), req("covariance"), req("weight")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&hypothesis_repr))
        .property("epoch", field_getter<H, &H::epoch>, nullptr, "The epoch of state and covariance.")
        .property("state", field_getter<H, &H::state>, nullptr, "The candidate state (km, km/s).")
        .property("covariance", field_getter<H, &H::covariance>, nullptr, "A copy of the state covariance.")
        .property("weight", field_getter<H, &H::weight>, nullptr, "The weight, not normalised.")
        .build();
}

// The column properties are computed per call by derived_getter from the stored value, one field
// per hypothesis. hypotheses instead returns full copies with their covariances.
PyTypeObject* ClassBinding<HypothesisCloud>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = HypothesisCloud;
    return class_builder<C>("tarvelo.elements.HypothesisCloud",
                            "The weighted hypotheses of one tracklet at a common epoch, readable as columns.")
        .constructor<create_cloud>({req("epoch"), req("hypotheses")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&cloud_repr))
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .property("epoch", field_getter<C, &C::epoch>, nullptr, "The common epoch.")
        .property("hypotheses", field_getter<C, &C::hypotheses>, nullptr,
                  "Copies of the hypotheses in stored order, each with its covariance.")
        .property("weights", derived_getter<C, weights>, nullptr, "One weight per hypothesis, as stored.")
        .property("epochs", derived_getter<C, epochs>, nullptr, "Each hypothesis's own epoch.")
        .property("positions", derived_getter<C, positions>, nullptr, "x0, y0, z0, x1, ... (km).")
        .property("velocities", derived_getter<C, velocities>, nullptr,
                  "vx0, vy0, vz0, ... (km/s); three NaN for a state without velocity.")
        .def(method<"is_empty", is_empty>({}, "True when the cloud holds no hypothesis."))
        .build();
}

}  // namespace tarvelo::py
