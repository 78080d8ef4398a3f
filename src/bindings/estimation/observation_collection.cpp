// ObservationCollection and CollectionAssociationReport: the observations are copied before any
// core call, and the association calls release the interpreter lock under shared borrows.
#include "bindings/estimation/observation_collection.hpp"

#include <utility>

#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/collection_association.hpp"

namespace tarvelo::py {
namespace {

using bodies::CollectionAssociationReport;
using bodies::ObservationCollection;

namespace TARVELO_FILE_LOCAL {

// Takes the observations by value, so the vector moved into make is the binding's own converted
// copy. When make reports an error, its message is raised as a Python ValueError; otherwise the
// built collection is moved out of the result and becomes the new object's value.
ObservationCollection create(std::vector<bodies::Observation> observations) {
    auto made = ObservationCollection::make(std::move(observations));
    if (!made) raise(PyExc_ValueError, made.error().message());
    return std::move(*made);
}

// There is no error path here. Grouping and filtering happen inside group, so a list whose
// observations all fall into rule-breaking groups comes back as an empty list rather than raising.
std::vector<ObservationCollection> get_list(std::vector<bodies::Observation> observations) {
    return ObservationCollection::group(std::move(observations));
}

// Argument i used in place: the conversion's TypeError naming it when it is not a T.
template <typename T>
const T& in_place(const Args& a, std::size_t i) {
    // The get<T> call is made only for its conversion error, and its result is discarded. When the
    // argument already is a T nothing is converted, and the returned reference points at the value
    // held inside the Python argument, so it stays valid only while that object lives.
    if (!is_instance<T>(a[i])) (void)a.get<T>(i);
    return value_of<T>(a[i]);
}

bool get_visibility(PyObject* self, const Args& a) {
    // The satellite is type-checked and referenced first, and then both objects are
    // share-borrowed. The two borrows last until the function returns, spanning the lock-free
    // call, so the collection and satellite that the lambda reads by reference stay under borrow
    // while other threads may run.
    const auto& satellite = in_place<bodies::Satellite>(a, 0);
    SharedBorrow borrowed(borrow_of<ObservationCollection>(self));
    SharedBorrow satellite_borrow(borrow_of<bodies::Satellite>(a[0]));
    const ObservationCollection& collection = value_of<ObservationCollection>(self);
    // The lambda captures by reference, and its bool is returned once the interpreter lock is held
    // again.
    return without_gil([&] { return estimation::collection_visibility(collection, satellite); });
}

// Uses the same check-then-borrow order as get_visibility. The core result keeps two outcomes
// apart: an error string, and an empty optional, which the docstring gives as None when no
// association passes the gates.
std::expected<std::optional<bodies::ObservationAssociation>, std::string> get_association(PyObject* self,
                                                                                          const Args& a) {
    const auto& satellite = in_place<bodies::Satellite>(a, 0);
    SharedBorrow borrowed(borrow_of<ObservationCollection>(self));
    SharedBorrow satellite_borrow(borrow_of<bodies::Satellite>(a[0]));
    const ObservationCollection& collection = value_of<ObservationCollection>(self);
    return without_gil([&] { return estimation::collection_association(collection, satellite); });
}

// The collection borrow is taken before the argument is inspected. The parameter is declared
// optional with default None, yet a missing or None argument is rejected with ValueError. Anything
// else that is not a Constellation fails with TypeError in in_place.
std::expected<CollectionAssociationReport, std::string> get_association_report(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<ObservationCollection>(self));
    // The size check covers a call with no arguments, so a[0] is only read when it exists.
    PyObject* satellites = a.size() > 0 ? a[0] : nullptr;
    if (!satellites || satellites == Py_None) {
        raise(PyExc_ValueError, "get_association_report requires a constellation");
    }
    const auto& constellation = in_place<bodies::Constellation>(a, 0);
    // satellites is the same object as a[0], so this borrows the constellation that the reference
    // above points into.
    SharedBorrow constellation_borrow(borrow_of<bodies::Constellation>(satellites));
    const ObservationCollection& collection = value_of<ObservationCollection>(self);
    return without_gil([&] { return estimation::collection_association_report(collection, constellation); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property passes nullptr as its setter, so each field is read-only from Python. A
// collection's contents are fixed by the constructor or by get_list.
PyTypeObject* ClassBinding<ObservationCollection>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = ObservationCollection;
    return class_builder<C>("tarvelo.estimation.ObservationCollection",
                            "The observations one sensor made at one epoch from one observer position, with the "
                            "boresight and field of view of their lines of sight.")
        .constructor<create>({req("observations")})
        .def(static_method<"get_list", get_list>(
            {req("observations")},
            "The well-formed collections of a mixed list of observations, one per (epoch, sensor) in ascending "
            "order; groups that break a collection rule are dropped."))
        .property("epoch", field_getter<C, &C::epoch>, nullptr, "The epoch every observation shares.")
        .property("observations", field_getter<C, &C::observations>, nullptr,
                  "A new list of copies of the observations, in collection order.")
        .property("field_of_view", field_getter<C, &C::field_of_view>, nullptr,
                  "Twice the widest line of sight off the boresight (rad).")
        .property("sensor_position", field_getter<C, &C::sensor_position>, nullptr, "Observer position (km).")
        .property("sensor_direction", field_getter<C, &C::sensor_direction>, nullptr, "Unit mean line of sight.")
        .def(method<"get_visibility", get_visibility>(
            {req("satellite")},
            "Whether the satellite's predicted position at the collection epoch lies in the viewing cone (False "
            "when it cannot be propagated). Releases the interpreter lock."))
        .def(method<"get_association", get_association>(
            {req("satellite")},
            "The strongest gate-passing association of one of the observations with the satellite, or None. "
            "Releases the interpreter lock."))
        .def(method<"get_association_report", get_association_report>(
            {opt("satellites", "None")},
            "Associates the collection with a Constellation's members in view, one observation per member and "
            "tier. Releases the interpreter lock."))
        .build();
}

// The report exposes three read-only list properties and registers no constructor here. Its values
// come from get_association_report.
PyTypeObject* ClassBinding<CollectionAssociationReport>::build() {
    using R = CollectionAssociationReport;
    return class_builder<R>("tarvelo.estimation.CollectionAssociationReport",
                            "The one-to-one association of a collection with a catalogue.")
        .property("associations", field_getter<R, &R::associations>, nullptr,
                  "A new list of the accepted associations, in the order accepted.")
        .property("orphan_observations", field_getter<R, &R::orphan_observations>, nullptr,
                  "A new list of the observations no accepted association claims, in collection order.")
        .property("moving_satellite_ids", field_getter<R, &R::moving_satellite_ids>, nullptr,
                  "The satellite of each accepted association graded Medium or Low, in the order accepted.")
        .build();
}

}  // namespace tarvelo::py
