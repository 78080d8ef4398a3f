// The Constellation methods that match observation evidence with the members: collection
// association, tracklet correlation and the validity of an uncorrelated-track candidate.
// Arguments are copied (the candidate is read in place under a shared borrow), then one core
// call runs with the interpreter lock released.
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/observation_collection.hpp"
#include "bindings/events/uct_validity_report.hpp"
#include "estimation/gpu_association.hpp"
#include "estimation/tracklets/tracklet_correlation.hpp"
#include "estimation/uct/uct_validity_check.hpp"

namespace tarvelo::py {
namespace {

using bodies::Constellation;
using bodies::ObservationCollection;
using bodies::Satellite;
using estimation::Tracklet;

namespace TARVELO_FILE_LOCAL {

// Copies the collections and the device choice out of the arguments while the interpreter lock is
// held, then runs the association with the lock released; the returned expected holds either one
// report per collection or the error text.
std::expected<std::vector<bodies::CollectionAssociationReport>, std::string> get_association_reports(
    PyObject* self, const Args& a) {
    // The shared borrow is taken before anything is read and lives to the end of the function, so
    // the constellation referenced below stays borrowed for the whole lock-free call.
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    // Converted into an owned vector here, because the Python objects cannot be read once the lock
    // is released.
    const auto collections = a.get<std::vector<ObservationCollection>>(0);
    // An omitted device argument falls back to CPU.
    const auto device = a.get_or<parallel::DevicePreference>(1, parallel::DevicePreference::CPU);
    const Constellation& constellation = value_of<Constellation>(self);
    // The lambda captures the locals by reference; they outlive it because without_gil hands back
    // the lambda's result before this function returns.
    return without_gil([&] { return estimation::association_reports_on(constellation, collections, device); });
}

// Same shape as get_association_reports, over a tracklet batch and an optional association
// configuration.
std::expected<estimation::TrackletCorrelationReport, std::string> get_tracklet_correlation_report(PyObject* self,
                                                                                                   const Args& a) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const auto tracklets = a.get<std::vector<Tracklet>>(0);
    // An omitted config stays nullopt and is passed to the core call unchanged.
    const auto config = a.get_optional<std::optional<estimation::TrackletAssociationConfig>>(1, std::nullopt);
    const Constellation& constellation = value_of<Constellation>(self);
    return without_gil(
        [&] { return estimation::get_tracklet_correlation_report(constellation, tracklets, config); });
}

// The candidate `uct`, read in place: the TypeError naming it when it is not a Satellite.
const Satellite& candidate(const Args& a) {
    // get is reached only for a non-Satellite, where it serves just to raise the conversion error;
    // a real Satellite is never copied, so the returned reference aliases the Python object
    // itself.
    if (!is_instance<Satellite>(a[0])) (void)a.get<Satellite>(0);
    return value_of<Satellite>(a[0]);
}

// Takes two borrows, one on the constellation and one on the candidate, then copies both
// collection lists before releasing the lock.
std::expected<estimation::UCTValidityReport, std::string> get_uct_validity(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const Satellite& uct = candidate(a);
    // The candidate is read in place rather than copied, so it needs its own shared borrow lasting
    // across the lock-free call, just as the constellation does.
    SharedBorrow uct_borrow(borrow_of<Satellite>(a[0]));
    // all_collections and orphan_collections sit at positions 1 and 2, after the candidate, and
    // both are copied in full.
    const auto all = a.get<std::vector<ObservationCollection>>(1);
    const auto orphans = a.get<std::vector<ObservationCollection>>(2);
    const Constellation& constellation = value_of<Constellation>(self);
    return without_gil([&] { return estimation::get_uct_validity(constellation, uct, all, orphans); });
}

// Tracklet counterpart of get_uct_validity, with the same borrow and copy order; only the evidence
// lists are read as tracklets.
std::expected<estimation::UCTValidityReport, std::string> get_uct_validity_from_tracklets(PyObject* self,
                                                                                          const Args& a) {
    SharedBorrow borrowed(borrow_of<Constellation>(self));
    const Satellite& uct = candidate(a);
    SharedBorrow uct_borrow(borrow_of<Satellite>(a[0]));
    const auto all = a.get<std::vector<Tracklet>>(1);
    const auto orphans = a.get<std::vector<Tracklet>>(2);
    const Constellation& constellation = value_of<Constellation>(self);
    return without_gil(
        [&] { return estimation::get_uct_validity_from_tracklets(constellation, uct, all, orphans); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Builds the PyMethodDef entries that the Constellation class takes from this file; each entry
// pairs a Python method name with its wrapper, its argument names (req for required, opt with a
// default text) and its docstring.
std::vector<PyMethodDef> constellation_evidence_methods() {
    using namespace TARVELO_FILE_LOCAL;
    // Four entries, one for each wrapper defined above.
    return {
        method<"get_association_reports", get_association_reports>(
            {req("collections"), opt("device", "...")},
            "Associates observation collections to cached constellation states.\n\nEvery member must hold a cached "
            "TEME ephemeris covering the collection epochs; nothing is propagated. A member without one (a decayed "
            "element set) is left out and named in a warning; when no member has one, ValueError. One "
            "CollectionAssociationReport per collection, in order; device defaults to CPU. Releases the interpreter "
            "lock during computation."),
        method<"get_tracklet_correlation_report", get_tracklet_correlation_report>(
            {req("tracklets"), opt("config", "None")},
            "Correlates a batch of tracklets with the cached members in one pass (CPU only), naming the objects the "
            "batch observed and the tracklets that matched nothing. Needs a TEME cache spanning the batch's first "
            "and last measurement epochs; a member without one (a decayed element set) is left out and named in a "
            "warning, and a member cached up to its decay inside the batch is scored only against the tracklets "
            "that end before its last state. Releases the interpreter lock during computation."),
        method<"get_uct_validity", get_uct_validity>(
            {req("uct"), req("all_collections"), req("orphan_collections")},
            "Classifies the physical validity of an uncorrelated track: a real object, a cross-tag of a member, or "
            "a manoeuvre artefact. The candidate is associated with the orphan collections and its visibility "
            "judged over all of them. Releases the interpreter lock during computation."),
        method<"get_uct_validity_from_tracklets", get_uct_validity_from_tracklets>(
            {req("uct"), req("all_tracklets"), req("orphan_tracklets")},
            "The tracklet counterpart of get_uct_validity: coverage is swept over each tracklet's span, one "
            "tracklet can carry several associations, and the association side has no field-of-view screen. Cache "
            "the constellation in TEME over the window first. Releases the interpreter lock during computation."),
    };
}

}  // namespace tarvelo::py
