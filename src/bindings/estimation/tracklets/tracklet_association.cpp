// TrackletAssociationConfig, TrackletResidual, TrackletAssociation, TrackletCorrelation and
// TrackletCorrelationReport: the whole-arc gates and the results of matching arcs against a
// catalogue. Every read hands out a new object holding a copy.
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::TrackletAssociation;
using estimation::TrackletAssociationConfig;
using estimation::TrackletCorrelation;
using estimation::TrackletCorrelationReport;
using estimation::TrackletResidual;

namespace TARVELO_FILE_LOCAL {
using Triple = TrackletAssociationConfig::Triple;

// Takes one Triple per gated family, in the order angle, angle_rate, range, range_slope,
// range_rate, and leaves validation to make. TDOA and FDOA have no parameter here, so after
// construction they change only through their properties.
TrackletAssociationConfig create_config(Triple angle, Triple angle_rate, Triple range, Triple range_slope,
                                        Triple range_rate) {
    return TrackletAssociationConfig::make(angle, angle_rate, range, range_slope, range_rate);
}

// A value-initialised config carries the built-in cutoffs. Because the constructor requires all
// five triples, the static default method is the way to obtain them without passing any.
TrackletAssociationConfig default_config() { return {}; }

// Registers one cutoff as a read-write property whose setter argument is named value. This is the
// only class in this file whose properties accept writes, and all 27 cutoffs go through this
// helper.
template <auto Field>
void add_cutoff(TypeBuilder& builder, const char* name, const char* doc) {
    using C = TrackletAssociationConfig;
    builder.property(name, field_getter<C, Field>, field_setter<C, Field, "value">, doc);
}

// --- correlation results ---

bool is_uncorrelated(PyObject* self) {
    // An absent best means uncorrelated; presence is tested while the borrow keeps the stored
    // correlation alive.
    SharedBorrow borrowed(borrow_of<TrackletCorrelation>(self));
    return !value_of<TrackletCorrelation>(self).best;
}

// Delegates the count to the correlation itself under a shared borrow and returns a plain number,
// so nothing of the stored value escapes.
std::uint64_t get_candidate_count(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TrackletCorrelation>(self));
    return value_of<TrackletCorrelation>(self).candidate_count();
}

// The best id is wrapped in single quotes when present and printed as None otherwise, matching
// Python's repr of a string or None. The covered and excluded lists appear only as their lengths.
PyObject* repr_correlation(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TrackletCorrelation>(self));
        const auto& c = value_of<TrackletCorrelation>(self);
        return to_py(fmt::format("TrackletCorrelation(tracklet_id='{}', best={}, candidates={}, covered={}, excluded={})",
                                 c.tracklet_id, c.best ? "'" + c.best->satellite_id + "'" : std::string("None"),
                                 c.candidate_count(), c.covered_satellite_ids.size(),
                                 c.excluded_satellite_ids.size()));
    });
}

// find yields a pointer to the first correlation with that id, or null. Dereferencing into the
// optional copies the correlation while the borrow is still held, so the returned object is
// independent of the report. An unknown id returns None.
std::optional<TrackletCorrelation> get_correlation(PyObject* self, std::string tracklet_id) {
    SharedBorrow borrowed(borrow_of<TrackletCorrelationReport>(self));
    const TrackletCorrelation* found = value_of<TrackletCorrelationReport>(self).find(tracklet_id);
    if (!found) return std::nullopt;
    return *found;
}

// Counts the arcs whose best candidate is that satellite, as computed by the report under a shared
// borrow.
std::uint64_t get_arc_count(PyObject* self, std::string satellite_id) {
    SharedBorrow borrowed(borrow_of<TrackletCorrelationReport>(self));
    return value_of<TrackletCorrelationReport>(self).arc_count(satellite_id);
}

// Returns the report's list by value, so Python receives its own list of ids.
std::vector<std::string> get_displaced_tracklet_ids(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TrackletCorrelationReport>(self));
    return value_of<TrackletCorrelationReport>(self).displaced_tracklet_ids();
}

// This is just the length of uncorrelated_tracklet_ids, which holds distinct ids. If two unmatched
// arcs share an id, they count once here while correlations still holds both.
std::uint64_t get_uncorrelated_count(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TrackletCorrelationReport>(self));
    return value_of<TrackletCorrelationReport>(self).uncorrelated_tracklet_ids.size();
}

// Prints three sizes and no ids, so its length stays bounded for large batches.
PyObject* repr_report(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TrackletCorrelationReport>(self));
        const auto& r = value_of<TrackletCorrelationReport>(self);
        return to_py(fmt::format("TrackletCorrelationReport(arcs={}, unique_satellites={}, uncorrelated={})",
                                 r.correlations.size(), r.unique_satellite_ids.size(),
                                 r.uncorrelated_tracklet_ids.size()));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The builder is kept in a variable rather than chained, because the cutoffs are added through
// add_cutoff, which takes the builder by reference.
PyTypeObject* ClassBinding<TrackletAssociationConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = TrackletAssociationConfig;
    TypeBuilder builder = class_builder<C>(
        "tarvelo.estimation.TrackletAssociationConfig",
        "Gates of whole-arc tracklet association: per statistic family a (high, medium, low) triple of cutoffs on "
        "the absolute offset of a TrackletResidual. The worst tier reached is the confidence; an offset above low "
        "rejects. TDOA takes fixed cutoffs; FDOA is unset (reported, not gated) until all three of a family are "
        "set. Nothing checks the values.");
    // The five keyword names map positionally onto create_config's parameters, so their order here
    // must follow that function's signature.
    builder.constructor<create_config>(
        {req("angle"), req("angle_rate"), req("range"), req("range_slope"), req("range_rate")});
    builder.def(static_method<"default", default_config>({}, "The built-in cutoffs."));
    // The template argument selects the member while the name string is given separately, so each
    // pair must be kept aligned; a mismatch would expose the wrong member under that name without
    // any error.
    add_cutoff<&C::high_angle>(builder, "high_angle", "High-confidence bound of angular_position [rad].");
    add_cutoff<&C::medium_angle>(builder, "medium_angle", "Medium-confidence bound of angular_position [rad].");
    add_cutoff<&C::low_angle>(builder, "low_angle", "Largest accepted angular_position [rad].");
    add_cutoff<&C::high_angle_rate>(builder, "high_angle_rate", "High-confidence bound of angular_rate [rad/s].");
    add_cutoff<&C::medium_angle_rate>(builder, "medium_angle_rate", "Medium-confidence bound of angular_rate [rad/s].");
    add_cutoff<&C::low_angle_rate>(builder, "low_angle_rate", "Largest accepted angular_rate [rad/s].");
    add_cutoff<&C::high_range>(builder, "high_range", "High-confidence bound of range [km].");
    add_cutoff<&C::medium_range>(builder, "medium_range", "Medium-confidence bound of range [km].");
    add_cutoff<&C::low_range>(builder, "low_range", "Largest accepted range [km].");
    add_cutoff<&C::high_range_slope>(builder, "high_range_slope", "High-confidence bound of range_slope [km/s].");
    add_cutoff<&C::medium_range_slope>(builder, "medium_range_slope", "Medium-confidence bound of range_slope [km/s].");
    add_cutoff<&C::low_range_slope>(builder, "low_range_slope", "Largest accepted range_slope [km/s].");
    add_cutoff<&C::high_range_rate>(builder, "high_range_rate", "High-confidence bound of range_rate [km/s].");
    add_cutoff<&C::medium_range_rate>(builder, "medium_range_rate", "Medium-confidence bound of range_rate [km/s].");
    add_cutoff<&C::low_range_rate>(builder, "low_range_rate", "Largest accepted range_rate [km/s].");
    // The TDOA and TDOA-slope cutoffs have no constructor parameter, so these properties are the
    // only way to change them from Python.
    add_cutoff<&C::high_tdoa>(builder, "high_tdoa", "High-confidence bound of tdoa [s].");
    add_cutoff<&C::medium_tdoa>(builder, "medium_tdoa", "Medium-confidence bound of tdoa [s].");
    add_cutoff<&C::low_tdoa>(builder, "low_tdoa", "Largest accepted tdoa [s].");
    add_cutoff<&C::high_tdoa_slope>(builder, "high_tdoa_slope", "High-confidence bound of tdoa_slope [s/s].");
    add_cutoff<&C::medium_tdoa_slope>(builder, "medium_tdoa_slope", "Medium-confidence bound of tdoa_slope [s/s].");
    add_cutoff<&C::low_tdoa_slope>(builder, "low_tdoa_slope", "Largest accepted tdoa_slope [s/s].");
    // The FDOA families accept None. Per the class docstring, a family stays ungated until all
    // three of its cutoffs are set, so setting only some leaves FDOA reported but not gated.
    add_cutoff<&C::high_fdoa>(builder, "high_fdoa", "High-confidence bound of fdoa [Hz], or None.");
    add_cutoff<&C::medium_fdoa>(builder, "medium_fdoa", "Medium-confidence bound of fdoa [Hz], or None.");
    add_cutoff<&C::low_fdoa>(builder, "low_fdoa", "Largest accepted fdoa [Hz], or None.");
    add_cutoff<&C::high_fdoa_slope>(builder, "high_fdoa_slope", "High-confidence bound of fdoa_slope [Hz/s], or None.");
    add_cutoff<&C::medium_fdoa_slope>(builder, "medium_fdoa_slope",
                                      "Medium-confidence bound of fdoa_slope [Hz/s], or None.");
    add_cutoff<&C::low_fdoa_slope>(builder, "low_fdoa_slope", "Largest accepted fdoa_slope [Hz/s], or None.");
    return builder.build();
}

// All fifteen properties have null setters, so a residual read from Python cannot be edited in
// place.
PyTypeObject* ClassBinding<TrackletResidual>::build() {
    using R = TrackletResidual;
    return class_builder<R>("tarvelo.estimation.TrackletResidual",
                            "Aggregate observed-minus-predicted offset of a tracklet from a satellite's track: arc "
                            "means and least-squares slopes of each residual channel every observation carries "
                            "(None otherwise); right-ascension terms are scaled by the cosine of the mean "
                            "declination.")
        .property("mid_epoch", field_getter<R, &R::mid_epoch>, nullptr, "Arc mid-epoch of the offsets.")
        .property("observation_count", field_getter<R, &R::observation_count>, nullptr, "Observations fitted.")
        .property("angular_position", field_getter<R, &R::angular_position>, nullptr, "Angular offset [rad], gated.")
        .property("angular_rate", field_getter<R, &R::angular_rate>, nullptr, "Angular rate offset [rad/s], gated.")
        .property("right_ascension", field_getter<R, &R::right_ascension>, nullptr, "Scaled RA offset [rad].")
        .property("declination", field_getter<R, &R::declination>, nullptr, "Declination offset [rad].")
        .property("right_ascension_slope", field_getter<R, &R::right_ascension_slope>, nullptr,
                  "Scaled RA rate offset [rad/s].")
        .property("declination_slope", field_getter<R, &R::declination_slope>, nullptr,
                  "Declination rate offset [rad/s].")
        .property("range", field_getter<R, &R::range>, nullptr, "Range offset [km].")
        .property("range_slope", field_getter<R, &R::range_slope>, nullptr, "Range rate of change offset [km/s].")
        .property("range_rate", field_getter<R, &R::range_rate>, nullptr, "Range-rate offset [km/s].")
        .property("tdoa", field_getter<R, &R::tdoa>, nullptr, "TDOA offset [s].")
        .property("tdoa_slope", field_getter<R, &R::tdoa_slope>, nullptr, "TDOA slope offset [s/s].")
        .property("fdoa", field_getter<R, &R::fdoa>, nullptr, "FDOA offset [Hz].")
        .property("fdoa_slope", field_getter<R, &R::fdoa_slope>, nullptr, "FDOA slope offset [Hz/s].")
        .build();
}

// Three read-only fields. confidence is an enum value converted through the enum bindings, and
// residual nests a TrackletResidual object.
PyTypeObject* ClassBinding<TrackletAssociation>::build() {
    using A = TrackletAssociation;
    return class_builder<A>("tarvelo.estimation.TrackletAssociation",
                            "A tracklet matched to one catalogue satellite, with the offset that drove the gate "
                            "and the worst tier over the gated statistics.")
        .property("satellite_id", field_getter<A, &A::satellite_id>, nullptr, "The candidate satellite.")
        .property("residual", field_getter<A, &A::residual>, nullptr, "The TrackletResidual (a copy).")
        .property("confidence", field_getter<A, &A::confidence>, nullptr, "High, Medium or Low.")
        .build();
}

// The methods read through the same shared-borrow pattern as the properties. is_uncorrelated tests
// whether best is present, and alternates is ordered best first, so its first element is the
// runner-up.
PyTypeObject* ClassBinding<TrackletCorrelation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = TrackletCorrelation;
    return class_builder<C>("tarvelo.estimation.TrackletCorrelation",
                            "One arc of a catalogue correlation: its best candidate, the runners-up, the satellites "
                            "withheld because an arc of the same sensor over an overlapping span holds them, and "
                            "the members that passed through its covered volume.")
        .property("tracklet_id", field_getter<C, &C::tracklet_id>, nullptr, "The arc's id.")
        .property("sensor_id", field_getter<C, &C::sensor_id>, nullptr, "The arc's sensor.")
        .property("best", field_getter<C, &C::best>, nullptr, "The best candidate, or None.")
        .property("alternates", field_getter<C, &C::alternates>, nullptr, "The other candidates, best first.")
        .property("covered_satellite_ids", field_getter<C, &C::covered_satellite_ids>, nullptr,
                  "Members inside the covered volume, sorted.")
        .property("excluded_satellite_ids", field_getter<C, &C::excluded_satellite_ids>, nullptr,
                  "Satellites withheld by exclusivity, sorted.")
        .def(method<"is_uncorrelated", is_uncorrelated>({}, "True when there is no best candidate."))
        .def(method<"get_candidate_count", get_candidate_count>({},
                                                                "The candidates that survived exclusivity."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_correlation))
        .build();
}

// The helper methods answer common lookups without Python copying the whole correlations list,
// which every read of that property does.
PyTypeObject* ClassBinding<TrackletCorrelationReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = TrackletCorrelationReport;
    return class_builder<R>("tarvelo.estimation.TrackletCorrelationReport",
                            "A batch of arcs correlated against a catalogue: one correlation per arc in input "
                            "order, the distinct satellites attributed, and the arcs that matched nothing.")
        .property("correlations", field_getter<R, &R::correlations>, nullptr, "Copies, in input order.")
        .property("unique_satellite_ids", field_getter<R, &R::unique_satellite_ids>, nullptr,
                  "Distinct best satellites, sorted.")
        .property("uncorrelated_tracklet_ids", field_getter<R, &R::uncorrelated_tracklet_ids>, nullptr,
                  "Distinct ids of arcs without a best, sorted.")
        .def(method<"get_correlation", get_correlation>({req("tracklet_id")},
                                                        "The first correlation of that arc, or None."))
        .def(method<"get_arc_count", get_arc_count>({req("satellite_id")},
                                                    "The arcs whose best is that satellite."))
        .def(method<"get_displaced_tracklet_ids", get_displaced_tracklet_ids>(
            {}, "Ids of the arcs that lost a satellite to exclusivity, sorted."))
        .def(method<"get_uncorrelated_count", get_uncorrelated_count>({}, "The number of uncorrelated ids."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_report))
        .build();
}

}  // namespace tarvelo::py
