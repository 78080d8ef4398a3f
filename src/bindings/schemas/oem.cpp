// OEM, OEMSegment, OEMMetadata and OEMCovarianceRecord: read-only views of an
// Orbit Ephemeris Message. Parsing, writing and conversion run without the GIL.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/schemas/classes.hpp"
#include "bindings/schemas/ndm_error.hpp"
#include "bindings/time/time_classes.hpp"
#include "schemas/ccsds/ndm_values.hpp"

namespace tarvelo::py {

// (method, degree) as a tuple.
template <>
struct Converter<std::pair<schemas::InterpolationMethod, std::uint32_t>> {
    // Lets the metadata's interpolation field reach Python as a two-item tuple, e.g. (method, 5)
    // for degree 5.
    static PyObject* to(const std::pair<schemas::InterpolationMethod, std::uint32_t>& value) {
        return make_tuple({to_py(value.first), to_py(value.second)});
    }
};

namespace {

using schemas::ccsds::NDMHeader;
using schemas::ccsds::OEM;
using schemas::ccsds::OEMCovarianceRecord;
using schemas::ccsds::OEMMetadata;
using schemas::ccsds::OEMSegment;

namespace TARVELO_FILE_LOCAL {

// The read runs inside without_gil. Any NdmError it returns becomes a ValueError in ccsds_value
// once without_gil has returned.
template <typename Read>
OEM parsed(Read&& read) {
    return ccsds_value(without_gil(std::forward<Read>(read)));
}

OEM from_kvn(std::string text) {
    // text is captured by reference; it lives in this frame for as long as the lambda runs.
    return parsed([&] { return OEM::from_kvn(text); });
}
OEM from_xml(std::string text) {
    return parsed([&] { return OEM::from_xml(text); });
}
OEM from_str_any(std::string text) {
    return parsed([&] { return OEM::from_str_any(text); });
}
std::vector<OEM> from_ndm_xml(std::string text) {
    // Does not use parsed, because the result is a vector of messages rather than one OEM.
    return ccsds_value(without_gil([&] { return OEM::all_from_xml(text); }));
}
OEM from_file(std::string path) {
    // The file read also runs without the GIL. read_message_file returns its error instead of
    // raising, so no Python call happens until the lambda's result is back.
    return parsed([&]() -> std::expected<OEM, schemas::ccsds::NdmError> {
        auto text = read_message_file(path);
        if (!text) return std::unexpected(std::move(text.error()));
        return OEM::from_str_any(*text);
    });
}

// The ephemeris' object_name goes to OEM::from_ephemeris along with object_id; the docstring below
// gives the order in which OBJECT_NAME is chosen.
OEM from_ephemeris(EphemerisHandle ephemeris, frames::ReferenceFrame frame, time::TimeSystem time_system,
                   NDMHeader header, std::string object_id) {
    return parsed([&] {
        return OEM::from_ephemeris(*ephemeris.table, frame, time_system, std::move(header), std::move(object_id),
                                   ephemeris.object_name);
    });
}

std::string to_kvn(PyObject* self) {
    // The message is copied out of the Python object before the GIL is released, so the writer
    // works on its own value rather than the Python-side object.
    const OEM oem = copy_of<OEM>(self);
    return ccsds_value(without_gil([&] { return oem.to_kvn(); }));
}
std::string to_xml(PyObject* self) {
    const OEM oem = copy_of<OEM>(self);
    return ccsds_value(without_gil([&] { return oem.to_xml(); }));
}

// Each converted table is wrapped back into an Ephemeris handle, in segment order.
std::vector<EphemerisHandle> to_ephemerides(PyObject* self) {
    const OEM oem = copy_of<OEM>(self);
    return ephemeris_handles(ccsds_value(without_gil([&] { return oem.to_ephemerides(); })));
}

// record.epoch - epoch <= 0 with `epoch` taken into the record's time system;
// an epoch that cannot be converted never qualifies.
bool not_after(const time::ModifiedJulianDate& record, const time::ModifiedJulianDate& epoch) {
    // sub gives no value when the epochs cannot be compared, and not_after is then false.
    const auto difference = record.sub(epoch);
    // A record 10 s before epoch gives -10 and qualifies, a record at the same epoch gives 0 and
    // qualifies, and a record 1 s after gives 1 and does not.
    return difference && difference->in_seconds() <= 0.0;
}

// The record with the latest epoch not after `epoch`, over every segment; ties go to the last met.
std::optional<OEMCovarianceRecord> covariance_at_epoch(PyObject* self, time::ModifiedJulianDate epoch) {
    // The borrow is held for the whole loop because best points into the OEM's segments. The
    // record is copied out before the borrow ends.
    SharedBorrow borrowed(borrow_of<OEM>(self));
    const OEMCovarianceRecord* best = nullptr;
    for (const OEMSegment& segment : value_of<OEM>(self).segments) {
        for (const OEMCovarianceRecord& record : segment.covariance_records) {
            if (!not_after(record.epoch, epoch)) continue;
            // not_after(best, record) is also true when the two epochs are equal, so a tie moves
            // best to the later-met record. With records at 10:00, 10:05 and 10:05 and epoch
            // 10:10, the third record wins.
            if (!best || not_after(best->epoch, record.epoch)) best = &record;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::vector<elements::CartesianState> segment_states(const OEMSegment& segment) {
    // A segment whose REF_FRAME has no model holds no reference_frame value, and reading its
    // states then raises the UnsupportedFrame ValueError.
    require_modelled_frame(segment.metadata.reference_frame.has_value(), segment.metadata.ref_frame_name);
    return segment.states;
}

std::string metadata_frame(const OEMMetadata& metadata) {
    // The frame text comes back as an expected; a failure is raised as ValueError.
    return ccsds_value(schemas::ccsds::ndm_reference_frame_text(metadata.reference_frame, metadata.ref_frame_name));
}

elements::CovarianceMatrix record_covariance(const OEMCovarianceRecord& record) {
    // UNMODELLED_COVARIANCE marks a covariance held in a frame without a model. Such a covariance
    // is refused, but its frame text stays readable through the frame property.
    require_modelled_frame(record.covariance.covariance_type != schemas::ccsds::UNMODELLED_COVARIANCE,
                           record.frame_name);
    return record.covariance;
}

std::string record_frame(const OEMCovarianceRecord& record) {
    return ccsds_value(schemas::ccsds::ndm_covariance_frame_text(record.covariance.covariance_type, record.frame_name));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property here has a null setter, so Python code can read the message but not change it.
// Changes only come from building a new OEM.
PyTypeObject* ClassBinding<OEM>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<OEM>("tarvelo.schemas.OEM",
                              "A CCSDS Orbit Ephemeris Message: a header and one or more segments of states.")
        .def(static_method<"from_kvn", from_kvn>({req("text")}, "Reads an OEM in KVN."))
        .def(static_method<"from_xml", from_xml>({req("text")}, "Reads an OEM in NDM/XML."))
        .def(static_method<"from_str_any", from_str_any>({req("text")},
                                         "Reads an OEM in either encoding (XML when the text starts with '<')."))
        .def(static_method<"from_file", from_file>({req("path")}, "Reads an OEM file in either encoding."))
        .def(static_method<"from_ndm_xml", from_ndm_xml>({req("text")},
                                         "Every OEM of a combined NDM/XML document (<ndm>), in document order."))
        .def(static_method<"from_ephemeris", from_ephemeris>({req("ephemeris"), req("frame"), req("time_system"), req("header"), req("object_id")},
            "A one-segment OEM of the ephemeris' states in `frame`, epochs in `time_system`. "
            "OBJECT_ID is `object_id` (the international designator); OBJECT_NAME the satellite's name, else its identifier, else `object_id`. Writing refuses an empty OBJECT_ID. Every data line has the same fields: accelerations are written only when every state carries one."))
        .def(method<"to_kvn", to_kvn>({}, "The message as KVN text."))
        .def(method<"to_xml", to_xml>({}, "The message as NDM/XML text."))
        .def(method<"to_ephemerides", to_ephemerides>({}, "One TEME Ephemeris per segment, in segment order."))
        .def(method<"covariance_at_epoch", covariance_at_epoch>({req("epoch")},
                                         "The covariance record with the latest epoch not after `epoch`, or None."))
        .property("header", field_getter<OEM, &OEM::header>, nullptr, "The message header, as a copy: changes to it do not reach the message.")
        .property("segments", field_getter<OEM, &OEM::segments>, nullptr, "The segments, as copies: changes to them do not reach the message.")
        .build();
}

PyTypeObject* ClassBinding<OEMSegment>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = OEMSegment;
    return class_builder<S>("tarvelo.schemas.OEMSegment", "One OEM segment: metadata, states and covariances.")
        .property("metadata", field_getter<S, &S::metadata>, nullptr, "The metadata block, as a copy: changes to it do not reach the segment.")
        .property("states", derived_getter<S, segment_states>, nullptr,
                  "The states, in the segment's frame and time system; refused for a frame without a model.")
        .property("covariance_records", field_getter<S, &S::covariance_records>, nullptr,
                  "The covariance records, in message order.")
        .build();
}

// Every field is read-only. reference_frame and ref_frame differ for a registry frame without a
// model: the first gives None, the second gives the frame text.
PyTypeObject* ClassBinding<OEMMetadata>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using M = OEMMetadata;
    return class_builder<M>("tarvelo.schemas.OEMMetadata", "The metadata block of an OEM segment.")
        .property("comments", field_getter<M, &M::comments>, nullptr, "COMMENT lines of the block.")
        .property("object_name", field_getter<M, &M::object_name>, nullptr, "OBJECT_NAME.")
        .property("object_id", field_getter<M, &M::object_id>, nullptr, "OBJECT_ID.")
        .property("center_name", field_getter<M, &M::center_name>, nullptr, "CENTER_NAME.")
        .property("reference_frame", field_getter<M, &M::reference_frame>, nullptr,
                  "REF_FRAME, or None for a registry frame without a model.")
        .property("ref_frame", derived_getter<M, metadata_frame>, nullptr, "REF_FRAME as written back.")
        .property("ref_frame_epoch", field_getter<M, &M::ref_frame_epoch>, nullptr, "REF_FRAME_EPOCH, or None.")
        .property("time_system", field_getter<M, &M::time_system>, nullptr, "TIME_SYSTEM.")
        .property("start_time", field_getter<M, &M::start_time>, nullptr, "START_TIME.")
        .property("useable_start_time", field_getter<M, &M::useable_start_time>, nullptr,
                  "USEABLE_START_TIME, or None.")
        .property("useable_stop_time", field_getter<M, &M::useable_stop_time>, nullptr, "USEABLE_STOP_TIME, or None.")
        .property("stop_time", field_getter<M, &M::stop_time>, nullptr, "STOP_TIME.")
        .property("interpolation", field_getter<M, &M::interpolation>, nullptr,
                  "(InterpolationMethod, degree), or None.")
        .build();
}

PyTypeObject* ClassBinding<OEMCovarianceRecord>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = OEMCovarianceRecord;
    // covariance and frame are both computed when read. Only covariance is refused for a frame
    // without a model.
    return class_builder<R>("tarvelo.schemas.OEMCovarianceRecord", "A covariance record of an OEM segment.")
        .property("epoch", field_getter<R, &R::epoch>, nullptr, "The epoch the covariance applies at.")
        .property("covariance", derived_getter<R, record_covariance>, nullptr,
                  "The 6x6 covariance (km, km/s); its type carries COV_REF_FRAME. Refused for a frame without a "
                  "model.")
        .property("frame", derived_getter<R, record_frame>, nullptr, "COV_REF_FRAME as written back.")
        .build();
}

}  // namespace tarvelo::py
