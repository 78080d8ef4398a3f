/*
 * Exposes UCTValidityReport to Python as tarvelo.events.UCTValidityReport. Construction goes
 * through make_report, which takes all six fields as required arguments and moves them into the
 * report. After that every property is read-only, since each one passes nullptr as its setter.
 * Besides the raw fields, the row_column properties turn one member of each possible origin or
 * cross-tag event into a column with one entry per element, and the length slot makes len() return
 * the report's size().
 */
#include "bindings/events/uct_validity_report.hpp"

#include <utility>

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using bodies::CloseApproach;
using bodies::ProximityEvent;
using estimation::UCTValidityReport;

namespace TARVELO_FILE_LOCAL {

// Constructor target for the Python class: each argument is converted by value, so the Python
// objects passed in are not kept or shared by the new report.
UCTValidityReport make_report(std::string satellite_id, std::vector<bodies::ObservationAssociation> associations,
                              std::vector<ProximityEvent> possible_cross_tags,
                              std::vector<CloseApproach> possible_origins, estimation::UCTObservability observability,
                              estimation::UCTValidity validity) {
    // Brace initialisation fills the report's members in declaration order, so this list must keep
    // the order satellite_id, associations, cross-tags, origins, observability, validity; the
    // strings and vectors are moved, and the two verdict enums are copied.
    return {std::move(satellite_id),      std::move(associations), std::move(possible_cross_tags),
            std::move(possible_origins), observability,            validity};
}

// Backs Py_sq_length, so len(report) gives the report's own size() rather than the length of any
// one list property.
Py_ssize_t length(PyObject* self) {
    // -1 is the value CPython's sq_length protocol reads as failure, and it is what the guard
    // returns when the lambda throws.
    return guard_with<Py_ssize_t>(-1, [&] {
        // The borrow is taken before value_of reads the report and lasts until the lambda returns,
        // so size() is read while it is held.
        SharedBorrow borrowed(borrow_of<UCTValidityReport>(self));
        return static_cast<Py_ssize_t>(value_of<UCTValidityReport>(self).size());
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Builds the Python type once; the plain field properties return whole values, and the row_column
// ones index the same vectors by element, so possible_origin_distances[i] belongs to
// possible_origins[i].
PyTypeObject* ClassBinding<UCTValidityReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = UCTValidityReport;
    using C = CloseApproach;
    using E = ProximityEvent;
    return class_builder<R>("tarvelo.events.UCTValidityReport",
                            "The validity assessment of one uncorrelated-track candidate: the associations "
                            "considered, the proximity events that could be cross-tags, the close approaches that "
                            "could be origins, and the observability and validity verdicts.")
        .constructor<make_report>({req("satellite_id"), req("associations"), req("possible_cross_tags"),
                                   req("possible_origins"), req("observability"), req("validity")})
        .property("satellite_id", field_getter<R, &R::satellite_id>, nullptr, "Identifier of the candidate.")
        .property("associations", field_getter<R, &R::associations>, nullptr,
                  "A new list of the associations considered, in stored order.")
        .property("possible_cross_tags", field_getter<R, &R::possible_cross_tags>, nullptr,
                  "A new list of the proximity events flagged as possible cross-tags.")
        .property("possible_origins", field_getter<R, &R::possible_origins>, nullptr,
                  "A new list of the close approaches flagged as possible origins.")
        .property("observability", field_getter<R, &R::observability>, nullptr, "The observability verdict.")
        .property("validity", field_getter<R, &R::validity>, nullptr, "The validity verdict.")
        .property("possible_origin_epochs", row_column<R, &R::possible_origins, &C::epoch>, nullptr,
                  "Time of closest approach of each possible origin.")
        .property("possible_origin_distances", row_column<R, &R::possible_origins, &C::distance>, nullptr,
                  "Miss distance of each possible origin (km).")
        .property("possible_origin_primary_ids", row_column<R, &R::possible_origins, &C::primary_id>, nullptr,
                  "Primary-body identifier of each possible origin.")
        .property("possible_origin_secondary_ids", row_column<R, &R::possible_origins, &C::secondary_id>, nullptr,
                  "Secondary-body identifier of each possible origin.")
        .property("cross_tag_start_epochs", row_column<R, &R::possible_cross_tags, &E::start_epoch>, nullptr,
                  "Ingress epoch of each cross-tag proximity event.")
        .property("cross_tag_end_epochs", row_column<R, &R::possible_cross_tags, &E::end_epoch>, nullptr,
                  "Egress epoch of each cross-tag proximity event.")
        .property("cross_tag_minimum_distances", row_column<R, &R::possible_cross_tags, &E::minimum_distance>,
                  nullptr, "Minimum slant range of each cross-tag proximity event (km).")
        .property("cross_tag_maximum_distances", row_column<R, &R::possible_cross_tags, &E::maximum_distance>,
                  nullptr, "Maximum slant range of each cross-tag proximity event (km).")
        .property("cross_tag_primary_ids", row_column<R, &R::possible_cross_tags, &E::primary_id>, nullptr,
                  "Primary-body identifier of each cross-tag proximity event.")
        .property("cross_tag_secondary_ids", row_column<R, &R::possible_cross_tags, &E::secondary_id>, nullptr,
                  "Secondary-body identifier of each cross-tag proximity event.")
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .build();
}

}  // namespace tarvelo::py
