// TrackletFormationConfig and TrackletFormationReport: the validated configuration of tracklet
// formation and its complete result.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using estimation::TrackletFormation;
using estimation::TrackletFormationConfig;
using estimation::TrackletFormationReport;
using estimation::TrackletOrphanReason;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// Missing arguments (and None) take the defaults; the three values are then checked together.
std::expected<TrackletFormationConfig, std::string> create(const Args& a) {
    // A default-constructed config supplies the fallback for each argument. Positions 0, 1 and 2
    // match the keyword order strategy, min_obs_in_track, max_track_duration registered below, so
    // the two lists must change together.
    const TrackletFormationConfig defaults;
    auto strategy = a.get_optional<TrackletFormation>(0, defaults.strategy());
    const auto min_obs = a.get_optional<std::uint64_t>(1, defaults.min_obs_in_track());
    const auto duration = a.get_optional<TimeSpan>(2, defaults.max_track_duration());
    // make checks the three values as a set, and its std::expected is returned unchanged, so an
    // invalid combination never produces an object.
    return TrackletFormationConfig::make(std::move(strategy), min_obs, duration);
}

// Setters rebuild the whole configuration through the same check; a failure changes nothing.
void set_strategy(TrackletFormationConfig& c, TrackletFormation value) {
    // The right side is evaluated before the assignment, so if value_or_raise throws, c keeps its
    // old value. The other two limits are read from c itself, so only one of them changes.
    c = value_or_raise(TrackletFormationConfig::make(std::move(value), c.min_obs_in_track(), c.max_track_duration()));
}
void set_min_obs(TrackletFormationConfig& c, std::uint64_t value) {
    // Same pattern: setting 1, below the documented minimum of 2, raises and leaves the previous
    // count in place.
    c = value_or_raise(TrackletFormationConfig::make(c.strategy(), value, c.max_track_duration()));
}
void set_duration(TrackletFormationConfig& c, TimeSpan value) {
    c = value_or_raise(TrackletFormationConfig::make(c.strategy(), c.min_obs_in_track(), value));
}

TrackletFormation strategy_of(const TrackletFormationConfig& c) { return c.strategy(); }
std::uint64_t min_obs_of(const TrackletFormationConfig& c) { return c.min_obs_in_track(); }
TimeSpan duration_of(const TrackletFormationConfig& c) { return c.max_track_duration(); }

// Computed from a copy. Per its docstring the result is the shorter of max_track_duration and the
// strategy's splitting gap; for example, 600 s with a 120 s gap gives 120 s.
TimeSpan get_max_reach(PyObject* self) { return copy_of<TrackletFormationConfig>(self).max_reach(); }

// The strategy's own Python repr is embedded so the string nests correctly. Each Ref owns one new
// reference, and check raises if conversion or repr fails. The duration prints in seconds through
// text::plain to read as a TimeSpan.from_seconds call.
std::string config_repr(const TrackletFormationConfig& c) {
    Ref strategy = Ref::steal(to_py(c.strategy()));
    Ref text = Ref::steal(check(PyObject_Repr(strategy.get())));
    return fmt::format("TrackletFormationConfig(strategy={}, min_obs_in_track={}, "
                       "max_track_duration=TimeSpan.from_seconds({}))",
                       extract<std::string>(text.get()), c.min_obs_in_track(),
                       text::plain(c.max_track_duration().in_seconds()));
}

// config_repr may raise through check or extract; guard converts that into a Python error return.
PyObject* repr_config(PyObject* self) {
    return guard([&] { return to_py(config_repr(copy_of<TrackletFormationConfig>(self))); });
}

// --- report ---

std::size_t observation_count(const TrackletFormationReport& r) {
    // Sums the observation lists across tracklets, giving 0 for an empty report. The repr and
    // get_observation_count share it, so both report the same figure.
    std::size_t count = 0;
    for (const auto& t : r.tracklets) count += t.observations.size();
    return count;
}

// A new dict is built on every access, so edits to it never reach the report. PyDict_SetItem does
// not steal references, so the key and value Refs drop their own at the end of each iteration, and
// release hands the dict's reference to the caller.
PyObject* orphan_reasons(PyObject* self, void*) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TrackletFormationReport>(self));
        Ref dict = Ref::steal(check(PyDict_New()));
        for (const auto& [id, reason] : value_of<TrackletFormationReport>(self).orphan_reasons) {
            Ref key = Ref::steal(to_py(id));
            Ref value = Ref::steal(to_py(reason));
            check_status(PyDict_SetItem(dict.get(), key.get(), value.get()));
        }
        return dict.release();
    });
}

// Returns None for any id without a recorded reason, including ids that were never orphans.
std::optional<TrackletOrphanReason> get_orphan_reason(PyObject* self, std::string observation_id) {
    SharedBorrow borrowed(borrow_of<TrackletFormationReport>(self));
    const auto& reasons = value_of<TrackletFormationReport>(self).orphan_reasons;
    const auto it = reasons.find(observation_id);
    if (it == reasons.end()) return std::nullopt;
    return it->second;
}

// An orphan without a recorded reason counts as retryable, so that a report with missing
// reasons never loses observations its caller still owns.
std::vector<bodies::Observation> get_retryable_orphans(PyObject* self) {
    // Keeps the order of r.orphans. An orphan is returned when the reason map is empty, when its
    // id has no entry, or when is_retryable accepts its reason. With orphans a, b, c and reasons
    // recorded only for a (not retryable) and b (retryable), the result is b then c.
    SharedBorrow borrowed(borrow_of<TrackletFormationReport>(self));
    const auto& r = value_of<TrackletFormationReport>(self);
    std::vector<bodies::Observation> out;
    for (const auto& o : r.orphans) {
        const auto it = r.orphan_reasons.find(o.id);
        if (r.orphan_reasons.empty() || it == r.orphan_reasons.end() || estimation::is_retryable(it->second)) {
            out.push_back(o);
        }
    }
    return out;
}

// Same sum as observation_count, taken under a borrow because it reads through a reference.
std::uint64_t get_observation_count(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TrackletFormationReport>(self));
    return observation_count(value_of<TrackletFormationReport>(self));
}

// Counts every stored orphan, retryable or not.
std::uint64_t get_orphan_count(PyObject* self) {
    SharedBorrow borrowed(borrow_of<TrackletFormationReport>(self));
    return value_of<TrackletFormationReport>(self).orphans.size();
}

// superseded is the count of prior ids that no tracklet took, not their values.
PyObject* repr_report(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TrackletFormationReport>(self));
        const auto& r = value_of<TrackletFormationReport>(self);
        return to_py(fmt::format("TrackletFormationReport(tracklets={}, observations={}, orphans={}, superseded={})",
                                 r.tracklets.size(), observation_count(r), r.orphans.size(),
                                 r.superseded_ids.size()));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Properties go through derived_getter and apply_setter, so every write passes through the set_
// functions above and their re-validation. The three optional keywords default to None, which
// create replaces with the default values.
PyTypeObject* ClassBinding<TrackletFormationConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = TrackletFormationConfig;
    return class_builder<C>("tarvelo.estimation.TrackletFormationConfig",
                            "A segmentation strategy with the limits every strategy shares: the fewest observations "
                            "of an emitted tracklet (at least 2) and the longest first-to-last span (longer groups "
                            "are cut into windows). Created valid; every setter re-checks the whole configuration.")
        .constructor<create>({opt("strategy", "None"), opt("min_obs_in_track", "None"),
                              opt("max_track_duration", "None")})
        .property("strategy", derived_getter<C, strategy_of>, apply_setter<C, TrackletFormation, "value", set_strategy>,
                  "The segmentation strategy (a copy).")
        .property("min_obs_in_track", derived_getter<C, min_obs_of>,
                  apply_setter<C, std::uint64_t, "value", set_min_obs>, "The fewest observations of a tracklet.")
        .property("max_track_duration", derived_getter<C, duration_of>,
                  apply_setter<C, TimeSpan, "value", set_duration>, "The longest first-to-last span of a tracklet.")
        .def(method<"get_max_reach", get_max_reach>(
            {}, "The widest time gap one tracklet can bridge: the shorter of max_track_duration and the strategy's "
                "splitting gap."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_config))
        .build();
}

// orphan_reasons uses a raw getter because the map becomes a Python dict built on each access; the
// other properties are read-only field getters.
PyTypeObject* ClassBinding<TrackletFormationReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = TrackletFormationReport;
    return class_builder<R>("tarvelo.estimation.TrackletFormationReport",
                            "The result of Tracklet.get_formation_report: tracklets by start epoch, the observations "
                            "in no tracklet with the reason of each, and the dissolved prior ids no tracklet took.")
        .property("tracklets", field_getter<R, &R::tracklets>, nullptr, "Copies of the tracklets, in stored order.")
        .property("orphans", field_getter<R, &R::orphans>, nullptr, "Copies of the orphans, in formation order.")
        .property("superseded_ids", field_getter<R, &R::superseded_ids>, nullptr,
                  "Dissolved prior ids that no formed tracklet took, ascending.")
        .property("orphan_reasons", orphan_reasons, nullptr, "Observation id to TrackletOrphanReason.")
        .def(method<"get_orphan_reason", get_orphan_reason>({req("observation_id")},
                                                            "The reason recorded for an observation id, or None."))
        .def(method<"get_retryable_orphans", get_retryable_orphans>(
            {}, "Copies of the orphans worth feeding into the next formation call, in stored order."))
        .def(method<"get_observation_count", get_observation_count>({},
                                                                    "Observations summed over all tracklets."))
        .def(method<"get_orphan_count", get_orphan_count>({}, "The number of orphans."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_report))
        .build();
}

}  // namespace tarvelo::py
