// Tracklet: the observations of one sensor over a short arc that formation attributes to one
// object. Every property returns a copy; formation, association and coverage run without the
// interpreter lock.
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/tracklets/observation_angle_check.hpp"
#include "estimation/tracklets/tracklet_association.hpp"
#include "estimation/tracklets/tracklet_coverage.hpp"
#include "estimation/tracklets/tracklet_fitting.hpp"
#include "estimation/tracklets/tracklet_formation.hpp"
#include "estimation/uct/grouping/candidate_grouping.hpp"

namespace tarvelo::py {
namespace {

using estimation::Tracklet;

namespace TARVELO_FILE_LOCAL {

// Moves the converted sensor id and observation list into Tracklet::make, so the values Python
// handed over are not copied a second time.
Tracklet create(std::string sensor_id, std::vector<bodies::Observation> observations,
                estimation::TrackletModality modality) {
    return Tracklet::make(std::move(sensor_id), std::move(observations), modality);
}

// These are free functions so that derived_getter can call them on the value it reads under a
// shared borrow. An empty optional, as on a tracklet with no observations, reaches Python as None.
std::optional<time::ModifiedJulianDate> start_epoch(const Tracklet& t) { return t.start_epoch(); }
std::optional<time::ModifiedJulianDate> end_epoch(const Tracklet& t) { return t.end_epoch(); }

// This is a raw getter rather than a derived_getter because its result is nested. An empty outer
// optional means there are no observations and gives None, while an inner EopError is raised.
PyObject* duration(PyObject* self, void*) {
    return guard([&] {
        std::optional<std::expected<time::TimeSpan, time::EopError>> span;
        {
            // The borrow lives only inside this block. The span is computed while the borrow is
            // held, and the borrow is released before any conversion or raise below.
            SharedBorrow borrowed(borrow_of<Tracklet>(self));
            span = value_of<Tracklet>(self).duration();
        }
        // A getter must return an owned reference, hence Py_NewRef on None for an empty tracklet.
        if (!span) return Py_NewRef(Py_None);
        // value_or_raise either unwraps the TimeSpan or raises from the EopError, and the borrow
        // on self is already gone at this point.
        return to_py(value_or_raise(std::move(*span)));
    });
}

bool is_empty(PyObject* self) {
    SharedBorrow borrowed(borrow_of<Tracklet>(self));
    return value_of<Tracklet>(self).empty();
}

// Backs len() through the Py_sq_length slot registered in build. The size_t count is cast to
// Py_ssize_t.
Py_ssize_t length(PyObject* self) {
    SharedBorrow borrowed(borrow_of<Tracklet>(self));
    return static_cast<Py_ssize_t>(value_of<Tracklet>(self).observations.size());
}

// The shared borrow is held across the whole fit, including while the interpreter lock is
// released. The tracklet is therefore read in place instead of being copied, unlike
// get_associations and the coverage methods.
std::optional<estimation::TrackletFit> fit(PyObject* self) {
    SharedBorrow borrowed(borrow_of<Tracklet>(self));
    const Tracklet& tracklet = value_of<Tracklet>(self);
    return without_gil([&] { return estimation::fit(tracklet); });
}

// One after another on the calling thread; a tracklet without a fit leaves no entry.
std::vector<estimation::TrackletFit> fit_list(std::vector<Tracklet> tracklets) {
    // The parameter is an owned vector that was converted before this call, so nothing touched
    // after the lock is dropped belongs to Python.
    return without_gil([&] {
        std::vector<estimation::TrackletFit> fits;
        for (const auto& tracklet : tracklets)
            if (auto f = estimation::fit(tracklet)) fits.push_back(std::move(*f));
        return fits;
    });
}

// The arguments are copied before the lock is released; `config` is keyword-only so that it
// cannot be taken for the priors by position.
estimation::TrackletFormationReport get_formation_report(const Args& a) {
    const auto observations = a.get<std::vector<bodies::Observation>>(0);
    // Absent priors default to an empty vector. The vector is moved into the core call because
    // nothing reads it afterwards.
    auto priors = a.get_optional<std::vector<Tracklet>>(1, {});
    const auto config = a.get<estimation::TrackletFormationConfig>(2);
    // Declinations are checked with the lock still held and before any formation work. A bad value
    // therefore raises without anything being formed.
    value_or_raise(estimation::check_declinations(observations));
    return without_gil([&] { return estimation::get_formation_report(observations, std::move(priors), config); });
}

// The constellation and the satellite are borrowed shared for the call and read, never copied.
std::vector<estimation::TrackletAssociation> get_associations(PyObject* self, const Args& a) {
    // The argument is kept as a raw object rather than converted, so that the constellation can be
    // borrowed in place instead of copied.
    PyObject* constellation = a[0];
    // The typed get runs only when the object is not a Constellation, and only for the error it
    // raises. Its result is discarded.
    if (!is_instance<bodies::Constellation>(constellation)) (void)a.get<bodies::Constellation>(0);  // names it
    // An absent config stays an empty optional and is passed on as one.
    const auto config = a.get_optional<std::optional<estimation::TrackletAssociationConfig>>(1, std::nullopt);
    // Self is copied, so no borrow on the tracklet is held while the lock is released. Only the
    // constellation stays borrowed.
    const Tracklet tracklet = copy_of<Tracklet>(self);
    // The borrow is taken after every conversion and lasts until return, so it spans the whole
    // lock-free association call.
    SharedBorrow borrowed(borrow_of<bodies::Constellation>(constellation));
    const bodies::Constellation& members = value_of<bodies::Constellation>(constellation);
    return without_gil([&] { return estimation::get_associations(tracklet, members, config); });
}

// Works on a copy of self, so no borrow is held during the unlocked computation. Any failure comes
// back as the error string of the expected.
std::expected<std::vector<estimation::TrackCoverageFrame>, std::string> get_coverage_frames(PyObject* self) {
    const Tracklet tracklet = copy_of<Tracklet>(self);
    return without_gil([&] { return estimation::get_coverage_frames(tracklet); });
}

// This helper is shared by get_coverage_report and get_visibility. It follows the same order as
// get_associations: type check, copy of self, then a shared borrow of the satellite that lasts
// across the unlocked call.
std::expected<estimation::TrackCoverageReport, std::string> coverage_report(PyObject* self, const Args& a) {
    PyObject* satellite = a[0];
    if (!is_instance<bodies::Satellite>(satellite)) (void)a.get<bodies::Satellite>(0);  // names it
    const Tracklet tracklet = copy_of<Tracklet>(self);
    SharedBorrow borrowed(borrow_of<bodies::Satellite>(satellite));
    const bodies::Satellite& candidate = value_of<bodies::Satellite>(satellite);
    return without_gil([&] { return estimation::get_coverage_report(tracklet, candidate); });
}

// Returns the expected unchanged, so a failure reaches the caller as it is. get_visibility instead
// turns a failure into False.
std::expected<estimation::TrackCoverageReport, std::string> get_coverage_report(PyObject* self, const Args& a) {
    return coverage_report(self, a);
}

// An arc that defines no covered volume saw nothing.
bool get_visibility(PyObject* self, const Args& a) {
    const auto report = coverage_report(self, a);
    // covered is read only when the report holds a value, so both an error and an uncovered report
    // give False.
    return report && report->covered;
}

estimation::UCTCandidateGroupingReport get_candidate_grouping_report(const Args& a) {
    // Both arguments are converted while the lock is held, and the lambda below captures these
    // locals by reference.
    const auto tracklets = a.get<std::vector<Tracklet>>(0);
    // Of the pair the core returns, only .first is handed to Python.
    const auto config = a.get<estimation::UCTCandidateGroupingConfig>(1);
    // Ctrl-C stops the call within about a second; the tracklets and the configuration are copies.
    return bindings::interruptible("Tracklet.get_candidate_grouping_report",
                                   [&] { return estimation::get_candidate_grouping_report(tracklets, config).first; });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property is registered with a nullptr setter, so all attributes are read-only. The length
// slot and a class constant are added as well.
PyTypeObject* ClassBinding<Tracklet>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = Tracklet;
    PyTypeObject* type =
        class_builder<T>("tarvelo.elements.Tracklet",
                         "The observations of one sensor over a short arc that motion continuity attributes to one "
                         "object. The id is derived from the sensor id and the observation ids in stored order; "
                         "the observations are kept in the given order, neither sorted nor checked.")
            .constructor<create>({req("sensor_id"), req("observations"), req("modality")})
            .property("id", field_getter<T, &T::id>, nullptr, "16 lowercase hexadecimal digits.")
            .property("sensor_id", field_getter<T, &T::sensor_id>, nullptr, "The sensor of every observation.")
            .property("satellite_id", field_getter<T, &T::satellite_id>, nullptr,
                      "The observed-satellite tag all tagged observations share, or None.")
            .property("observations", field_getter<T, &T::observations>, nullptr,
                      "Copies of the observations, in stored order.")
            .property("modality", field_getter<T, &T::modality>, nullptr, "The measurement modality.")
            .property("start_epoch", derived_getter<T, start_epoch>, nullptr,
                      "The epoch of the first stored observation, or None when empty.")
            .property("end_epoch", derived_getter<T, end_epoch>, nullptr,
                      "The epoch of the last stored observation, or None when empty.")
            .property("duration", duration, nullptr, "end_epoch - start_epoch as a TimeSpan, or None when empty.")
            .def(method<"is_empty", is_empty>({}, "True when the tracklet holds no observation."))
            .def(method<"fit", fit>({}, "The fit at the tracklet's mid-epoch, or None when the arc cannot be fitted."))
            .def(static_method<"fit_list", fit_list>(
                {req("tracklets")}, "The fits of the tracklets that can be fitted, in input order."))
            .def(method<"get_associations", get_associations>(
                {req("constellation"), opt("config", "None")},
                "The constellation's satellites this arc could be, best first, graded by whole-arc gates "
                "(TrackletAssociationConfig.default() when config is None)."))
            .def(method<"get_coverage_frames", get_coverage_frames>(
                {}, "One TrackCoverageFrame per distinct observation epoch, ascending."))
            .def(method<"get_coverage_report", get_coverage_report>(
                {req("satellite")}, "The satellite against the arc's swept covered volume."))
            .def(method<"get_visibility", get_visibility>(
                {req("satellite")}, "Whether the satellite passed through the covered volume; False when the arc "
                                    "defines none."))
            .def(static_method<"get_formation_report", get_formation_report>(
                {req("observations"), opt("prior_tracklets", "None"), kw("config")},
                "Forms tracklets from observations in any order, with the tracklets of an earlier report as "
                "priors; every distinct observation id ends in one tracklet or among the orphans. A declination "
                "outside [-pi/2, pi/2] raises ValueError naming the observation."))
            .def(static_method<"get_candidate_grouping_report", get_candidate_grouping_report>(
                {req("tracklets"), req("config")},
                "Groups the tracklets into candidate spans; every input occurrence ends in one span or among "
                "the ungrouped ids. Logs progress records; Ctrl-C stops the call within a second or two "
                "(KeyboardInterrupt). Without a blocking scope every pair of tracklets is scored: a day of a "
                "60-object corpus costs about 6-12 CPU-hours, against about 457 CPU-seconds with "
                "config.with_blocking(UCTPairBlocking.sky_rate_time())."))
            .slot(Py_sq_length, reinterpret_cast<void*>(&length))
            .build();
    // Ref::steal takes ownership of the new reference from to_py, so it is released when floor
    // leaves scope. PyObject_SetAttrString keeps its own reference on the type.
    Ref floor = Ref::steal(to_py(estimation::MINIMUM_COVERAGE_HALF_ANGLE));
    // The constant is set after build() because it is attached to the finished type object, where
    // it becomes a class attribute.
    check_status(PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "MINIMUM_COVERAGE_HALF_ANGLE", floor.get()));
    return type;
}

}  // namespace tarvelo::py
