// RegimePopulation, SparsePopulation, ConfusableCluster, SyntheticCorpusConfig and
// SyntheticCorpus: the campaign description is copied in, the corpus is read out in copies.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "bindings/bodies/ground_station.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/bodies/synthetic_corpus.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using bodies::ConfusableCluster;
using bodies::RegimePopulation;
using bodies::SparsePopulation;
using bodies::SyntheticCorpus;
using bodies::SyntheticCorpusConfig;
using elements::OrbitRegime;

namespace TARVELO_FILE_LOCAL {

// The braced initializer lists count before regime, the reverse of the Python argument order
// (regime, count), so the keyword names bound below are what keep the two orders matched.
RegimePopulation make_regime_population(OrbitRegime regime, std::uint64_t count) { return {count, regime}; }
// Braced in the order count, appearances, regime, while Python passes regime, count, appearances.
SparsePopulation make_sparse(OrbitRegime regime, std::uint64_t count, std::uint64_t appearances) {
    return {count, appearances, regime};
}
// Braced in the order members, offset, regime; Python passes regime, members, mean_anomaly_offset.
ConfusableCluster make_cluster(OrbitRegime regime, std::uint64_t members, double offset) {
    return {members, offset, regime};
}

// The regime is printed by its to_string name and the count as an integer, e.g. a count of 100
// gives "RegimePopulation(<name>, 100)".
std::string population_repr(const RegimePopulation& p) {
    return fmt::format("RegimePopulation({}, {})", to_string(p.regime), p.count);
}
std::string sparse_repr(const SparsePopulation& s) {
    return fmt::format("SparsePopulation({}, {}, {})", to_string(s.regime), s.count, s.appearances);
}
// The offset goes through text::plain rather than fmt's default double formatting, unlike the
// integer fields beside it.
std::string cluster_repr(const ConfusableCluster& c) {
    return fmt::format("ConfusableCluster({}, {}, {})", to_string(c.regime), c.members,
                       text::plain(c.mean_anomaly_offset));
}

// All validation and defaulting of the configuration is left to SyntheticCorpusConfig::make; the
// population vector is moved in rather than copied again.
SyntheticCorpusConfig make_config(std::vector<RegimePopulation> population, time::ModifiedJulianDate start,
                                  time::TimeSpan duration, time::TimeSpan cadence, std::uint64_t seed) {
    return SyntheticCorpusConfig::make(std::move(population), start, duration, cadence, seed);
}
// The shared borrow is held only while the receiver is read; the result is a separate
// SyntheticCorpusConfig value, so calls can be chained from Python.
SyntheticCorpusConfig with_clusters(PyObject* self, std::vector<ConfusableCluster> clusters) {
    SharedBorrow borrowed(borrow_of<SyntheticCorpusConfig>(self));
    return value_of<SyntheticCorpusConfig>(self).with_clusters(std::move(clusters));
}
// Same pattern as with_clusters: read under a shared borrow, return a new configuration value.
SyntheticCorpusConfig with_sparse(PyObject* self, std::vector<SparsePopulation> sparse) {
    SharedBorrow borrowed(borrow_of<SyntheticCorpusConfig>(self));
    return value_of<SyntheticCorpusConfig>(self).with_sparse(std::move(sparse));
}
// Per the bound docstring, 0 clears the duplicate period and values of 1 or more set it; the check
// is left to the configuration's own with_duplicate_every.
SyntheticCorpusConfig with_duplicate_every(PyObject* self, std::uint64_t every) {
    SharedBorrow borrowed(borrow_of<SyntheticCorpusConfig>(self));
    return value_of<SyntheticCorpusConfig>(self).with_duplicate_every(every);
}

// The lock stays held: the generator uses no worker pool, and the configuration and the
// stations are copies.
std::expected<SyntheticCorpus, std::string> generate(SyntheticCorpusConfig config,
                                                     std::vector<bodies::GroundStation> stations) {
    // Failure comes back as the expected's error string rather than as an exception thrown here.
    return SyntheticCorpus::generate(config, stations);
}

// Bound as a derived property, so each access builds a fresh vector of labeled copies.
std::vector<bodies::Observation> labeled(const SyntheticCorpus& c) { return c.labeled_observations(); }

// Counts keyed by regime name in ascending byte order (GEO, HEO, LEO, MEO).
PyObject* count_dict(const std::map<OrbitRegime, std::uint64_t>& counts) {
    // The map is ordered by enum value, not by name, so the names are gathered and sorted again;
    // sorting pairs compares the name first.
    std::vector<std::pair<std::string_view, std::uint64_t>> named;
    for (const auto& [regime, n] : counts) named.emplace_back(to_string(regime), n);
    std::sort(named.begin(), named.end());
    // Owning the dict through Ref means an exception from to_py or PyDict_SetItem drops it instead
    // of leaking it.
    Ref dict = Ref::steal(check(PyDict_New()));
    for (const auto& [name, n] : named) {
        Ref key = Ref::steal(to_py(std::string(name)));
        Ref value = Ref::steal(to_py(n));
        // PyDict_SetItem takes its own references, so key and value are still released by their
        // Refs at the end of each pass.
        if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) throw PythonError{};
    }
    // Ownership of the finished dict passes to the caller.
    return dict.release();
}
// Count is a pointer to a SyntheticCorpus member function returning a regime-to-count map; each
// instantiation is one getter, which lets both count properties share this code.
template <auto Count>
PyObject* counts(PyObject* self, void*) {
    // The borrow lives inside the guarded lambda, so it ends before guard produces its result.
    return guard([&] {
        SharedBorrow borrowed(borrow_of<SyntheticCorpus>(self));
        return count_dict((value_of<SyntheticCorpus>(self).*Count)());
    });
}

// The id is taken by value as a std::string, and the optional from truth_object is passed on
// unchanged.
std::optional<std::string> get_truth_object(PyObject* self, std::string observation_id) {
    SharedBorrow borrowed(borrow_of<SyntheticCorpus>(self));
    return value_of<SyntheticCorpus>(self).truth_object(observation_id);
}
// Looks up by satellite id under a shared borrow; the optional from regime is passed on unchanged.
std::optional<OrbitRegime> get_regime(PyObject* self, std::string satellite_id) {
    SharedBorrow borrowed(borrow_of<SyntheticCorpus>(self));
    return value_of<SyntheticCorpus>(self).regime(satellite_id);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Each property has a null setter, so both fields are read-only from Python.
PyTypeObject* ClassBinding<RegimePopulation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = RegimePopulation;
    return class_builder<T>("tarvelo.bodies.RegimePopulation", "One regime's share of a synthetic population.")
        .constructor<make_regime_population>({req("regime"), req("count")})
        .property("regime", field_getter<T, &T::regime>, nullptr, "The regime these objects belong to.")
        .property("count", field_getter<T, &T::count>, nullptr, "The number of objects to synthesise.")
        .slot(Py_tp_repr, slot_fn(&value_text<T, population_repr>))
        .build();
}

// Fields are read-only; only the constructor sets them.
PyTypeObject* ClassBinding<SparsePopulation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = SparsePopulation;
    return class_builder<T>("tarvelo.bodies.SparsePopulation",
                            "Objects deliberately seen too few times to form a track.")
        .constructor<make_sparse>({req("regime"), req("count"), req("appearances")})
        .property("regime", field_getter<T, &T::regime>, nullptr, "The regime these objects occupy.")
        .property("count", field_getter<T, &T::count>, nullptr, "The number of objects to synthesise.")
        .property("appearances", field_getter<T, &T::appearances>, nullptr,
                  "The number of epochs at which each object may appear.")
        .slot(Py_tp_repr, slot_fn(&value_text<T, sparse_repr>))
        .build();
}

// The offset is exposed as a read-only double in radians, per the docstring.
PyTypeObject* ClassBinding<ConfusableCluster>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = ConfusableCluster;
    return class_builder<T>("tarvelo.bodies.ConfusableCluster",
                            "A group of objects placed close enough together to be genuinely confusable.")
        .constructor<make_cluster>({req("regime"), req("members"), req("mean_anomaly_offset")})
        .property("regime", field_getter<T, &T::regime>, nullptr, "The regime the members occupy.")
        .property("members", field_getter<T, &T::members>, nullptr, "The number of objects in the cluster.")
        .property("mean_anomaly_offset", field_getter<T, &T::mean_anomaly_offset>, nullptr,
                  "Separation in mean anomaly between successive members (rad).")
        .slot(Py_tp_repr, slot_fn(&value_text<T, cluster_repr>))
        .build();
}

// constraints is the only property with a setter. Because the getter hands out a copy, editing the
// returned object changes nothing until it is assigned back. The with_ methods leave the receiver
// as it is and return new configurations.
PyTypeObject* ClassBinding<SyntheticCorpusConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = SyntheticCorpusConfig;
    return class_builder<T>("tarvelo.bodies.SyntheticCorpusConfig", "Configuration for one synthetic corpus.")
        .constructor<make_config>({req("population"), req("start"), req("duration"), req("cadence"), req("seed")})
        .property("seed", field_getter<T, &T::seed>, nullptr, "The campaign seed for the observation noise.")
        .property("constraints", field_getter<T, &T::constraints>, field_setter<T, &T::constraints, "constraints">,
                  "The visibility gates applied at every epoch (a copy); a 10-degree elevation mask by default.")
        .def(method<"with_clusters", with_clusters>({req("clusters")}, "Attaches confusable clusters."))
        .def(method<"with_sparse", with_sparse>({req("sparse")}, "Attaches sparsely-observed objects."))
        .def(method<"with_duplicate_every", with_duplicate_every>(
            {req("every")},
            "Emits every `every`-th observation twice as an exact duplicate delivery [dimensionless; >= 1]; 0 "
            "clears the period."))
        .build();
}

// No constructor is registered in this builder; the only way shown to obtain an instance is the
// static generate. The two count properties share the counts template and differ only in the
// member function pointer.
PyTypeObject* ClassBinding<SyntheticCorpus>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = SyntheticCorpus;
    return class_builder<T>("tarvelo.bodies.SyntheticCorpus",
                            "A synthesized corpus: unattributed observations plus the truth to score them.")
        .def(static_method<"generate", generate>(
            {req("config"), req("stations")}, "Synthesizes a corpus by observing a population with a sensor network."))
        .property("observations", field_getter<T, &T::observations>, nullptr,
                  "Copies of the observations in delivery order (ascending epoch), without labels.")
        .property("labeled_observations", derived_getter<T, labeled>, nullptr,
                  "Copies of the observations, each with observed_satellite_id set from the truth.")
        .property("observation_count_by_regime", counts<&T::observation_count_by_regime>, nullptr,
                  "Observations per regime name of their producing object.")
        .property("object_count_by_regime", counts<&T::object_count_by_regime>, nullptr,
                  "Synthesised objects per regime name, observed or not.")
        .def(method<"get_truth_object", get_truth_object>({req("observation_id")},
                                                          "The object that produced an observation."))
        .def(method<"get_regime", get_regime>({req("satellite_id")}, "The regime an object belongs to."))
        .build();
}

}  // namespace tarvelo::py
