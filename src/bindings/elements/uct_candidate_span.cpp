// UCTCandidateSpan: a group of tracklets hypothesised to be one uncorrelated object, as grouping
// emits it. Read-only; Python code never builds one.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::UCTCandidateSpan;

namespace TARVELO_FILE_LOCAL {

// Computed on every read; epochs in two time systems the tables cannot relate raise ValueError.
PyObject* duration(PyObject* self, void*) {
    // The whole span is copied first, so no borrow is held while the duration is computed or
    // converted. value_or_raise raises when duration() fails.
    return guard([&] { return to_py(value_or_raise(copy_of<UCTCandidateSpan>(self).duration())); });
}

Py_ssize_t length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<UCTCandidateSpan>(self));
    // len() of a span is the number of its member tracklet ids.
    return static_cast<Py_ssize_t>(value_of<UCTCandidateSpan>(self).tracklet_ids.size());
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        // The span is copied out so that formatting runs without a borrow. The score is shown to
        // four decimals, so 0.83333 prints as 0.8333.
        const auto s = copy_of<UCTCandidateSpan>(self);
        return to_py(fmt::format("UCTCandidateSpan(id='{}', n_tracklets={}, score={:.4f})", s.id,
                                 s.tracklet_ids.size(), s.score));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<UCTCandidateSpan>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = UCTCandidateSpan;
    // No constructor is registered, and every property has a nullptr setter. The length and repr
    // slots are added after the properties.
    return class_builder<S>("tarvelo.elements.UCTCandidateSpan",
                            "Tracklets that candidate grouping hypothesises to be one uncorrelated object, named by "
                            "a hash of the member ids.")
        .property("id", field_getter<S, &S::id>, nullptr, "Content-derived id, stable under input permutation.")
        .property("tracklet_ids", field_getter<S, &S::tracklet_ids>, nullptr, "Member tracklet ids, ascending.")
        .property("score", field_getter<S, &S::score>, nullptr, "Pessimistic group score in [0, 1].")
        .property("start_epoch", field_getter<S, &S::start_epoch>, nullptr, "Earliest member observation epoch.")
        .property("end_epoch", field_getter<S, &S::end_epoch>, nullptr, "Latest member observation epoch.")
        .property("duration", duration, nullptr, "end_epoch - start_epoch as a TimeSpan.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr))
        .build();
}

}  // namespace tarvelo::py
