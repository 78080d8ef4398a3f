#pragma once
// Readers of the NORVA data service's records, given as Python dicts: one reader per record kind,
// the envelope lists, element sets and calibrations. Every reader runs with the GIL held, reads
// the keys in the service's table order (so the first bad key in that order is reported) and
// raises KeyError(key) for a missing required key and TypeError for a value of the wrong type
// (None in a required key included).
#include <Python.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bodies/satellite/element_set_history.hpp"
#include "bodies/sensor/norva_records.hpp"
#include "estimation/norva_observation_type.hpp"

namespace tarvelo::py {

// A record as read: the fields the observation converter takes, plus the keys that only the
// residual rows and the audits read.
template <typename Fields>
struct NorvaRecord {
    Fields fields;
    std::optional<std::string> review_status;
    std::optional<std::string> creation_epoch;  // ISO 8601, when the service stored the record
    std::optional<double> visual_magnitude;     // optical records only
};

using NorvaOpticalRecord = NorvaRecord<bodies::NorvaOpticalRecord>;
using NorvaRadarRecord = NorvaRecord<bodies::NorvaRadarRecord>;
using NorvaDoaRecord = NorvaRecord<bodies::NorvaDoaRecord>;
using NorvaRfRecord = NorvaRecord<bodies::NorvaRfRecord>;

// An element set as read; the user keys only reach the residual rows.
struct NorvaElsetRecord {
    bodies::NorvaElset elset;
    std::optional<std::string> user_id;
    std::optional<std::string> user_group_id;
};

// The kind's text in residual rows: "optical", "radar", "doa" or "rf".
[[nodiscard]] std::string_view norva_kind_text(estimation::NorvaObservationType kind);

// One record of each kind from its dict (the caller has checked that it is a dict).
[[nodiscard]] NorvaOpticalRecord read_norva_optical(PyObject* mapping);
[[nodiscard]] NorvaRadarRecord read_norva_radar(PyObject* mapping);
[[nodiscard]] NorvaDoaRecord read_norva_doa(PyObject* mapping);
[[nodiscard]] NorvaRfRecord read_norva_rf(PyObject* mapping);

// The list under "optical", "radar", "doa" or "rf" of an envelope dict, in list order. An absent
// key or None means no records; else the value must be a list whose items are dicts (TypeError).
[[nodiscard]] std::vector<NorvaOpticalRecord> read_norva_optical_records(PyObject* envelope);
[[nodiscard]] std::vector<NorvaRadarRecord> read_norva_radar_records(PyObject* envelope);
[[nodiscard]] std::vector<NorvaDoaRecord> read_norva_doa_records(PyObject* envelope);
[[nodiscard]] std::vector<NorvaRfRecord> read_norva_rf_records(PyObject* envelope);

// The keys of an element-set dict that build a satellite (the caller has checked that it is a dict).
[[nodiscard]] bodies::NorvaElset read_norva_elset_fields(PyObject* mapping);
// One element set from its dict, the user keys included.
[[nodiscard]] NorvaElsetRecord read_norva_elset(PyObject* mapping);
// A list of element-set dicts, in list order (TypeError for a non-list or a non-dict item).
[[nodiscard]] std::vector<NorvaElsetRecord> read_norva_elsets(PyObject* list);

// A list of calibration dicts as a table by sensor identifier; a later entry for the same
// sensor replaces the earlier one. Other keys of an entry (biases, say) are ignored.
[[nodiscard]] std::map<std::string, bodies::SensorCalibration> read_norva_calibrations(PyObject* list);

}  // namespace tarvelo::py
