// UCTCandidateGenerator: the immutable configuration of the UCT pipeline, its with_* builders and
// generate, which runs the pipeline on copies of the observations with the interpreter lock released
// and stops on Ctrl-C.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bindings/bodies/constellation.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bodies/constellation/member_identity.hpp"
#include "estimation/tracklets/observation_angle_check.hpp"

namespace tarvelo::py {
namespace {

using estimation::UCTCandidateGenerator;

namespace TARVELO_FILE_LOCAL {
using G = UCTCandidateGenerator;

// Backs the no-argument constructor; every setting comes from G's default constructor, and the
// class text below describes what that default holds.
G create() { return G{}; }

// A builder's result: one core with_* call on the receiver under a shared borrow, moved into the
// new object.
template <typename Change>
PyObject* rebuilt(PyObject* self, Change&& change) {
    // The borrow is declared before the change runs, so it covers both reading the receiver and
    // building the result, and it ends when rebuilt returns.
    SharedBorrow borrowed(borrow_of<G>(self));
    // The change gets a const reference to the receiver's value, and only the G it returns is
    // wrapped, so no builder can alter the receiver.
    return wrap<G>(change(value_of<G>(self)));
}

// Generic one-argument builder: Builder is a const member function of G that takes V. Argument 0
// is converted to V before rebuilt takes the borrow, so a bad argument raises without the receiver
// being touched.
template <auto Builder, typename V>
PyObject* with(PyObject* self, const Args& a) {
    V value = a.get<V>(0);
    // The converted value is moved into the builder, which is sound because rebuilt calls the
    // lambda exactly once.
    return rebuilt(self, [&](const G& g) { return (g.*Builder)(std::move(value)); });
}

// Written out rather than using with<>, because with<> only passes argument 0 and the core builder
// needs three values; the doubles reach it exactly as given.
PyObject* with_ar_bounds(PyObject* self, double perigee_altitude_min, double apogee_altitude_max,
                         double eccentricity_max) {
    return rebuilt(self, [&](const G& g) {
        return g.with_ar_bounds(perigee_altitude_min, apogee_altitude_max, eccentricity_max);
    });
}

// An empty optional stands for no catalogue; then the screen is skipped and the builder receives
// nullopt.
PyObject* with_a_priori_satellites(PyObject* self, std::optional<bodies::Constellation> a_priori_satellites) {
    // The catalogue's claims name members by key, and its checks screen it as a constellation:
    // it is refused where those screens would mix up two satellites, and only there.
    if (a_priori_satellites)
        if (auto checked = bodies::check_screened_sides(bodies::MemberName::SatelliteId, *a_priori_satellites, nullptr);
            !checked)
            raise(PyExc_ValueError, std::string(checked.error().message()));
    // The optional is moved into the builder, so the checked catalogue is not copied again at this
    // step.
    return rebuilt(self, [&](const G& g) { return g.with_a_priori_satellites(std::move(a_priori_satellites)); });
}

PyObject* generate(PyObject* self, const Args& a) {
    // Held for the whole call, so the configuration reference taken later stays valid while the
    // pipeline runs.
    SharedBorrow generator(borrow_of<G>(self));
    Py_ssize_t size = 0;
    // sequence_items is called only for the size and its error. On failure, the error is rewritten
    // to name the argument and then rethrown.
    try {
        (void)sequence_items(a[0], size);
    } catch (const PythonError&) {
        rewrap_type_error(a.name(0));
        throw;
    }
    // The items stay referenced and shared-borrowed until the pipeline returns, so another thread
    // cannot take one exclusively meanwhile; `items` outlives `borrows`.
    std::vector<Ref> items;
    // A deque because emplace_back on a deque never relocates existing elements, so each
    // SharedBorrow that is already built stays where it is while later ones are added.
    std::deque<SharedBorrow> borrows;
    std::vector<bodies::Observation> observations;
    // Both vectors are reserved from the size read at the check, so each append below usually
    // needs no reallocation.
    items.reserve(static_cast<std::size_t>(size));
    observations.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        // Ref::steal adopts the new reference that PySequence_GetItem returns, so the item is
        // released exactly once.
        Ref item = Ref::steal(check(PySequence_GetItem(a[0], i)));
        if (!is_instance<bodies::Observation>(item.get()))
            (void)extract_named<bodies::Observation>(item.get(), a.name(0));  // raises the TypeError
        // The borrow is taken before the value is copied, so the copy is read while the borrow
        // holds.
        borrows.emplace_back(borrow_of<bodies::Observation>(item.get()));
        // The pipeline works on these copies, not on the Python objects.
        observations.push_back(value_of<bodies::Observation>(item.get()));
        items.push_back(std::move(item));
    }
    // Every declination is checked before the pipeline starts, so a bad one fails at once and no
    // stage runs.
    value_or_raise(estimation::check_declinations(observations));
    // The reference stays valid because the shared borrow taken at entry is still held.
    const G& configuration = value_of<G>(self);
    // Ctrl-C stops the run within about a second; the generator and the observations are only read.
    estimation::UCTCandidateReport report =
        bindings::interruptible("UCTCandidateGenerator.generate", [&] { return configuration.generate(observations); });
    // Destroys the observation copies before the report is wrapped, so the two are not held side
    // by side. The vector's capacity stays allocated until the function returns.
    observations.clear();
    // The report is moved into its wrapper rather than copied here.
    return wrap<estimation::UCTCandidateReport>(std::move(report));
}

// Only the expansion cap is shown; the other settings do not appear in the repr.
std::string repr_of(const G& g) {
    return fmt::format("UCTCandidateGenerator(max_expansion_iterations={})", g.max_expansion_iterations);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every builder except with_ar_bounds and with_a_priori_satellites goes through with<>. Those two
// need three arguments and a catalogue screen respectively. generate is the only method that runs
// work.
PyTypeObject* ClassBinding<UCTCandidateGenerator>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<G>(
               "tarvelo.uct.UCTCandidateGenerator",
               "The top-level orchestrator of the UCT processing pipeline: tracklet formation, fitting, "
               "candidate-span grouping, hypothesis generation and IOD, refinement, expansion and the optional "
               "catalogue pre-filter and post-check. Construction builds the UCT profile: RegimeCascade tracklet "
               "formation with a three-observation minimum and a five-minute duration bound, plus the default "
               "strategies of every later stage. Builders return changed copies; the receiver never changes.")
        .constructor<create>({})
        .def(method<"with_tracklet_formation_config", with<&G::with_tracklet_formation_config,
                                                            estimation::TrackletFormationConfig>>(
            {req("tracklet_formation")}, "A copy with the given tracklet formation configuration."))
        .def(method<"with_ar_sampling", with<&G::with_ar_sampling, estimation::AdmissibleRegionSampling>>(
            {req("ar_sampling")},
            "A copy with the given admissible-region sampling; the grouping configuration keeps its own."))
        .def(method<"with_ar_bounds", with_ar_bounds>(
            {req("perigee_altitude_min"), req("apogee_altitude_max"), req("eccentricity_max")},
            "A copy with the given admissible-region bounds (km, km, dimensionless) and a curvature gate of 5 "
            "sigma. Documented ranges: perigee altitude >= 0, apogee altitude >= perigee altitude, eccentricity "
            "in [0, 1); the values are passed on unchecked. The grouping configuration keeps its own bounds."))
        .def(method<"with_candidate_grouping_config", with<&G::with_candidate_grouping_config,
                                                            estimation::UCTCandidateGroupingConfig>>(
            {req("candidate_grouping")}, "A copy with the given candidate-grouping configuration."))
        .def(method<"with_iod_method", with<&G::with_iod_method, estimation::UCTIODMethod>>(
            {req("iod_method")}, "A copy with the given orbit-determination method of the spans."))
        .def(method<"with_refinement", with<&G::with_refinement, estimation::UCTRefinementMethod>>(
            {req("refinement")}, "A copy with the given refinement estimator."))
        .def(method<"with_refinement_config", with<&G::with_refinement_config, estimation::UCTRefinementConfig>>(
            {req("refinement_config")}, "A copy with the given refinement estimator settings."))
        .def(method<"with_expansion", with<&G::with_expansion, estimation::UCTExpansionMethod>>(
            {req("expansion")}, "A copy with the given expansion strategy."))
        .def(method<"with_a_priori_satellites", with_a_priori_satellites>(
            {opt("a_priori_satellites", "None")},
            "A copy holding a copy of the given catalogue, or none (None or omitted): without one the catalogue "
            "pre-filter and post-check do not run. Claims name members by key, so names may repeat (pieces of one "
            "break-up, a burned satellite beside its old element set)."))
        .def(method<"with_max_expansion_iterations", with<&G::with_max_expansion_iterations, std::uint64_t>>(
            {req("max_expansion_iterations")},
            "A copy with the given cap on expansion iterations per candidate (documented range: at least 1; 0 "
            "skips expansion)."))
        .def(method<"generate", generate>(
            {req("observations")},
            "Runs the pipeline over copies of the observations, in the given order, and returns a "
            "UCTCandidateReport. Observations in several reference frames are brought to the frame of the first. "
            "Fails only on the arguments (a declination outside [-pi/2, pi/2] raises ValueError naming the "
            "observation): what the pipeline cannot use is left unassociated. Long stages log progress records; "
            "Ctrl-C stops the run within a second or two (KeyboardInterrupt). The default grouping scores every "
            "pair of tracklets: a day of a 60-object corpus costs about 6-12 CPU-hours, against about 457 "
            "CPU-seconds with with_candidate_grouping_config(config.with_blocking(UCTPairBlocking.sky_rate_time()))."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<G, repr_of>))
        .build();
}

}  // namespace tarvelo::py
