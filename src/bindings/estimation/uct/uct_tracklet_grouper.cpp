// UCTTrackletGrouper and UCTScreeningReport: the incremental candidate grouper and the result of
// one change to its pool. The three changes hold the grouper exclusively with the interpreter
// lock released; the reads borrow it shared.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::Tracklet;
using estimation::UCTScreeningReport;
using estimation::UCTTrackletGrouper;

namespace TARVELO_FILE_LOCAL {

// The grouper is built from a single required argument, the UCTCandidateGroupingConfig at position
// 0, read here through Args.
UCTTrackletGrouper create(const Args& a) {
    return UCTTrackletGrouper(a.get<estimation::UCTCandidateGroupingConfig>(0));
}

// The three pool changes share this path. It takes an exclusive borrow while the interpreter lock
// is still held, then releases the lock only around the grouper call. The borrow is a local that
// outlives without_gil, so it covers the whole time the lock is released.
template <typename Run>
UCTScreeningReport change(PyObject* self, Run&& run) {
    // The borrow must come before the lock is released: once the lock is gone, other Python
    // threads can reach this object. A shared borrow would let a reader overlap the change.
    ExclusiveBorrow borrowed(borrow_of<UCTTrackletGrouper>(self));
    UCTTrackletGrouper& grouper = value_of<UCTTrackletGrouper>(self);
    // run executes without the interpreter lock, so it may use only C++ values. The tracklets and
    // ids were already converted from Python before change was called.
    return without_gil([&] { return run(grouper); });
}

UCTScreeningReport seed(PyObject* self, std::vector<Tracklet> tracklets) {
    // The tracklets are moved into the grouper, so seed replaces the pool without copying the
    // vector again.
    return change(self, [&](UCTTrackletGrouper& g) { return g.seed(std::move(tracklets)); });
}
UCTScreeningReport screen(PyObject* self, Tracklet incoming) {
    return change(self, [&](UCTTrackletGrouper& g) { return g.screen(std::move(incoming)); });
}
UCTScreeningReport drop_tracklets(PyObject* self, std::vector<std::string> ids) {
    // Ids are passed by reference. The vector lives in this frame until change returns, which
    // covers the unlocked call.
    return change(self, [&](UCTTrackletGrouper& g) { return g.drop_tracklets(ids); });
}

// Reads take only a shared borrow and keep the interpreter lock. The grouper call is therefore run
// with the lock held.
bool holds_tracklet_id(PyObject* self, std::string id) {
    SharedBorrow borrowed(borrow_of<UCTTrackletGrouper>(self));
    return value_of<UCTTrackletGrouper>(self).holds_tracklet_id(id);
}

// An empty optional becomes None in Python. That happens when the pool no longer holds every
// member of the span.
std::optional<std::vector<Tracklet>> get_span_members(PyObject* self, estimation::UCTCandidateSpan span) {
    SharedBorrow borrowed(borrow_of<UCTTrackletGrouper>(self));
    return value_of<UCTTrackletGrouper>(self).get_span_members(span);
}

// These plain functions feed derived_getter, which presents them as read-only properties computed
// on each read rather than stored fields.
std::vector<Tracklet> tracklets_of(const UCTTrackletGrouper& g) { return g.tracklets(); }
bool is_empty_of(const UCTTrackletGrouper& g) { return g.empty(); }

// __len__ is the size of the vector that tracklets() returns, read under a shared borrow. A
// freshly seeded pool of 5 tracklets gives len 5.
Py_ssize_t length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<UCTTrackletGrouper>(self));
    return static_cast<Py_ssize_t>(value_of<UCTTrackletGrouper>(self).tracklets().size());
}

// The report is copied out before is_noop is asked. No borrow is taken, and the report exposes no
// mutating methods.
bool is_noop(PyObject* self) { return copy_of<UCTScreeningReport>(self).is_noop(); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<UCTTrackletGrouper>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using G = UCTTrackletGrouper;
    return class_builder<G>("tarvelo.estimation.UCTTrackletGrouper",
                            "Incremental candidate-span grouper over a live pool of tracklets: seed cold-starts the "
                            "pool, screen folds in one tracklet scored only against the pool, drop_tracklets "
                            "retires tracklets by id. Every change yields the spans of one batch grouping of the "
                            "pool, whatever the arrival order.")
        .constructor<create>({req("config")})
        .def(method<"seed", seed>({req("tracklets")}, "Replaces the pool with the given tracklets."))
        .def(method<"screen", screen>({req("incoming")},
                                      "Folds in one tracklet; an id the pool holds is refused (accepted False)."))
        .def(method<"drop_tracklets", drop_tracklets>({req("ids")},
                                                      "Retires every pooled tracklet with one of the ids."))
        .def(method<"holds_tracklet_id", holds_tracklet_id>({req("id")}, "True when the pool holds the id."))
        .def(method<"get_span_members", get_span_members>(
            {req("span")}, "Copies of the span's pooled members in the span's order, or None when the pool does "
                           "not hold every member."))
        .property("tracklets", derived_getter<G, tracklets_of>, nullptr, "Copies of the pooled tracklets in pool order.")
        .property("is_empty", derived_getter<G, is_empty_of>, nullptr, "True when the pool holds no tracklet.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .build();
}

// No constructor is registered for the report, and every property is read-only. The fields are
// read straight from the stored result of a change.
PyTypeObject* ClassBinding<UCTScreeningReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = UCTScreeningReport;
    return class_builder<R>("tarvelo.estimation.UCTScreeningReport",
                            "The result of one change to a UCTTrackletGrouper: the complete grouping of the pool and "
                            "the span ids the change retired and minted.")
        .property("report", field_getter<R, &R::report>, nullptr, "The complete current grouping of the pool.")
        .property("superseded_span_ids", field_getter<R, &R::superseded_span_ids>, nullptr,
                  "Span ids the previous grouping held and this one does not, ascending.")
        .property("new_span_ids", field_getter<R, &R::new_span_ids>, nullptr,
                  "Span ids this grouping holds and the previous one did not, ascending.")
        .property("accepted", field_getter<R, &R::accepted>, nullptr, "Whether the pool's membership changed.")
        .def(method<"is_noop", is_noop>({}, "True when neither span id list holds anything."))
        .build();
}

}  // namespace tarvelo::py
