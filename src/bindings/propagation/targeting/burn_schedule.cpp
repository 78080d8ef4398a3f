// BurnSchedule and BurnScheduleTemplate: when burns happen, closed form under the interpreter lock.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using propagation::BurnSchedule;
using propagation::BurnScheduleShape;
using propagation::BurnScheduleTemplate;
using time::ModifiedJulianDate;

namespace TARVELO_FILE_LOCAL {

// Stores the burn epochs in the order given, next to the arrival epoch; this binding adds no check
// of its own on their order or count.
BurnSchedule create(std::vector<ModifiedJulianDate> burn_epochs, ModifiedJulianDate arrival_epoch) {
    return {std::move(burn_epochs), arrival_epoch};
}
// Forwards the three arguments to BurnSchedule::evenly_spaced, which holds the spacing rule, and
// passes its result through targeting_value as the other fallible calls in these bindings do.
BurnSchedule evenly_spaced(ModifiedJulianDate initial, ModifiedJulianDate arrival, std::uint64_t burn_count) {
    return targeting_value(BurnSchedule::evenly_spaced(initial, arrival, burn_count));
}
// Taken from the size of burn_epochs, so burn_count cannot disagree with the stored epochs.
std::uint64_t schedule_burn_count(const BurnSchedule& s) { return s.burn_epochs.size(); }
// Feeds every field in a fixed order, with the count first, so the point where the burn list ends
// and the arrival epoch begins is part of the hash.
void feed_schedule(FieldHash& hash, const BurnSchedule& s) {
    hash.word(s.burn_epochs.size());
    for (const auto& e : s.burn_epochs) hash.epoch(e);
    hash.epoch(s.arrival_epoch);
}
// Shows only the count and the arrival epoch, so the text stays one short line however many burns
// the schedule holds.
std::string schedule_repr(const BurnSchedule& s) {
    return fmt::format("BurnSchedule(burn_count={}, arrival_epoch='{}')", s.burn_epochs.size(), s.arrival_epoch.to_iso());
}

using T = BurnScheduleTemplate;

// The first parameter is the class this was called on, and it is unused. The offset comes in as a
// Duration and is stored with the NodeToNode shape.
T node_to_node(PyObject*, Duration offset) { return {BurnScheduleShape::NodeToNode, offset}; }
// Copies the shape's name into an owned string for Python.
std::string kind(const T& t) { return std::string(t.kind()); }
// Only NodeToNode gives its stored offset. The phasing shapes carry a default offset (see attach),
// but Python sees None for them.
std::optional<time::TimeSpan> offset(const T& t) {
    return t.shape == BurnScheduleShape::NodeToNode ? std::optional(t.offset) : std::nullopt;
}
std::uint64_t template_burn_count(const T& t) { return t.burn_count(); }
// Works on a copy of the template held by self and takes only the model's mean motion. The initial
// state and the arrival go to BurnScheduleTemplate::build unchanged.
BurnSchedule build_schedule(PyObject* self, propagation::ClohessyWiltshireModel model, elements::CartesianState initial_state,
                   ModifiedJulianDate arrival_epoch) {
    return targeting_value(copy_of<T>(self).build(initial_state, arrival_epoch, model.mean_motion));
}
// Offsets matter only for NodeToNode. Two phasing templates with the same shape are equal whatever
// offset they hold, and two NodeToNode templates with offsets of 60 s and 61 s are not.
bool template_equal(const T& a, const T& b) {
    return a.shape == b.shape && (a.shape != BurnScheduleShape::NodeToNode || a.offset == b.offset);
}
// Follows template_equal: the offset is hashed only for NodeToNode, so templates that compare
// equal also hash equal.
void feed_template(FieldHash& hash, const T& t) {
    hash.word(static_cast<std::uint64_t>(t.shape));
    if (t.shape == BurnScheduleShape::NodeToNode) hash.number(t.offset.in_seconds());
}
// Only NodeToNode has a parameter worth showing. The other shapes print just their kind name.
std::string template_repr(const T& t) {
    if (t.shape == BurnScheduleShape::NodeToNode)
        return fmt::format("BurnScheduleTemplate('NodeToNode', offset={} s)", text::plain(t.offset.in_seconds()));
    return fmt::format("BurnScheduleTemplate('{}')", t.kind());
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property is read-only (its setter is nullptr), so a BurnSchedule cannot change after it is
// made, and its hash stays valid for use in sets and dicts.
PyTypeObject* ClassBinding<BurnSchedule>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = BurnSchedule;
    return class_builder<S>("tarvelo.propagation.BurnSchedule",
                            "Burn epochs together with the arrival epoch they were built for.")
        .constructor<create>({req("burn_epochs"), req("arrival_epoch")})
        .def(static_method<"evenly_spaced", evenly_spaced>(
            {req("initial_epoch"), req("arrival_epoch"), req("burn_count")},
            "burn_count burns from the initial epoch, evenly spaced, the last one step short of arrival."))
        .property("burn_epochs", field_getter<S, &S::burn_epochs>, nullptr, "Burn epochs in stored order.")
        .property("arrival_epoch", field_getter<S, &S::arrival_epoch>, nullptr, "The arrival epoch.")
        .property("burn_count", derived_getter<S, schedule_burn_count>, nullptr, "Number of burns.")
        .slot(Py_tp_richcompare, slot_fn(&value_compare<S>))
        .slot(Py_tp_hash, slot_fn(&value_hash<S, feed_schedule>))
        .slot(Py_tp_repr, slot_fn(&value_text<S, schedule_repr>))
        .build();
}

// No constructor is registered. Python gets templates only from node_to_node or from the two class
// attributes attached below.
PyTypeObject* ClassBinding<BurnScheduleTemplate>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // The type has to exist before attach can run, because the class attributes are instances of
    // this same type.
    PyTypeObject* type =
        class_builder<T>("tarvelo.propagation.BurnScheduleTemplate",
                         "A closed-form burn-epoch generator for one operational shape, anchored on the chaser's "
                         "next relative tangent or node.")
            .def(class_method<"node_to_node", node_to_node>({req("offset")},
                                                             "One burn at the next relative node plus `offset`."))
            .property("kind", derived_getter<T, kind>, nullptr, "The shape's name.")
            .property("offset", derived_getter<T, offset>, nullptr, "The node offset, None for the phasing shapes.")
            .property("burn_count", derived_getter<T, template_burn_count>, nullptr, "Burns of the shape.")
            .def(method<"build", build_schedule>({req("model"), req("initial_state"), req("arrival_epoch")},
                                        "The schedule of this shape for a chaser and a requested arrival."))
            .slot(Py_tp_richcompare, slot_fn(&value_compare<T, template_equal>))
            .slot(Py_tp_hash, slot_fn(&value_hash<T, feed_template>))
            .slot(Py_tp_repr, slot_fn(&value_text<T, template_repr>))
            .build();
    // Wraps a template of the given shape, with a default offset, and stores it as a class
    // attribute. Ref::steal owns the new instance, and PyObject_SetAttrString takes its own
    // reference, so the local one is dropped on return. A failed set throws PythonError with the
    // Python error already set.
    const auto attach = [&](const char* name, BurnScheduleShape shape) {
        Ref member = Ref::steal(wrap_in<T>(type, T{shape, {}}));
        if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, member.get()) < 0) throw PythonError{};
    };
    // The phasing shapes need no parameter, so each is a single shared class attribute; NodeToNode
    // needs an offset and is made through node_to_node instead.
    attach("PHASE_RECIRCULARIZE_MATCH", BurnScheduleShape::PhaseRecircularizeMatch);
    attach("PHASE_RECIRCULARIZE_INGRESS_MATCH", BurnScheduleShape::PhaseRecircularizeIngressMatch);
    return type;
}

}  // namespace tarvelo::py
