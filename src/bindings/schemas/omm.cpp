// OMM, OMMMetadata, OMMMeanElements and OMMTLEParameters: read-only views of an
// Orbit Mean-Elements Message.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/schemas/classes.hpp"
#include "bindings/schemas/ndm_error.hpp"
#include "bindings/time/time_classes.hpp"
#include "schemas/ccsds/ndm_values.hpp"

namespace tarvelo::py {
namespace {

using schemas::ccsds::NDMHeader;
using schemas::ccsds::OMM;
using schemas::ccsds::OMMMeanElements;
using schemas::ccsds::OMMMetadata;
using schemas::ccsds::OMMTLEParameters;

namespace TARVELO_FILE_LOCAL {

// Python bindings for a CCSDS Orbit Mean-Elements Message (OMM) and its three blocks, built by the
// ClassBinding build functions at the end of the file. The file-local helpers are the bodies of
// the OMM methods. The readers parse text or a file into an OMM, the writers turn the wrapped OMM
// back into KVN, XML or a TLE, and the derived getters turn stored frame and covariance fields
// into Python values. Each writer takes a shared borrow of the wrapped object before it reads it
// through held. Every property is registered with no setter, so none can be assigned from Python.
OMM from_kvn(std::string text) { return ccsds_value(OMM::from_kvn(text)); }
OMM from_xml(std::string text) { return ccsds_value(OMM::from_xml(text)); }
OMM from_str_any(std::string text) { return ccsds_value(OMM::from_str_any(text)); }
// Gives all the OMMs of a combined <ndm> document rather than one, so the result is a vector where
// the other readers give a single message.
std::vector<OMM> from_ndm_xml(std::string text) { return ccsds_value(OMM::all_from_xml(text)); }
// The file is read and parsed as two separate steps, each passed through ccsds_value.
OMM from_file(std::string path) {
    const std::string text = ccsds_value(read_message_file(path));
    // The text is parsed with from_str_any, so a file in either encoding is accepted.
    return ccsds_value(OMM::from_str_any(text));
}
// Unlike the other readers, the conversion result is returned as it is, with no ccsds_value step.
OMM from_tle(elements::TLE tle, NDMHeader header) { return OMM::from_tle(tle, header); }

// Reads the OMM wrapped by the Python object self; the writers below call it only after they hold
// a borrow of that same object.
const OMM& held(PyObject* self) { return value_of<OMM>(self); }

// The borrow is a local, so it lasts until the function returns and covers the serialisation and
// the string built from it.
std::string to_kvn(PyObject* self) {
    SharedBorrow borrowed(borrow_of<OMM>(self));
    return ccsds_value(held(self).to_kvn());
}
std::string to_xml(PyObject* self) {
    SharedBorrow borrowed(borrow_of<OMM>(self));
    // Two steps, each passed through ccsds_value in turn: to_xml builds the document, then
    // write_xml_document renders it as text.
    return ccsds_value(schemas::ccsds::write_xml_document(ccsds_value(held(self).to_xml())));
}
elements::TLE to_tle(PyObject* self) {
    SharedBorrow borrowed(borrow_of<OMM>(self));
    // The conversion result passes through ccsds_value; the docstring limits it to SGP4 or SGP4-XP
    // messages in TEME and UTC.
    return ccsds_value(held(self).to_tle());
}

// Backs the covariance property. When a covariance block exists, it first passes
// require_modelled_frame whether the covariance type is modelled, together with the stored frame
// name. A message with no covariance skips the check and gives an empty optional.
std::optional<elements::CovarianceMatrix> covariance_of(const OMM& omm) {
    if (omm.covariance) {
        require_modelled_frame(omm.covariance->covariance_type != schemas::ccsds::UNMODELLED_COVARIANCE,
                               omm.covariance_frame_name);
    }
    return omm.covariance;
}

std::optional<std::string> covariance_frame_of(const OMM& omm) {
    // With no covariance block there is no COV_REF_FRAME to report.
    if (!omm.covariance) return std::nullopt;
    // The text is built from both the covariance type and the stored frame name, as it is written
    // back.
    return ccsds_value(
        schemas::ccsds::ndm_covariance_frame_text(omm.covariance->covariance_type, omm.covariance_frame_name));
}

// Backs ref_frame, which reports REF_FRAME as written back even where the reference_frame property
// is None for a frame without a model; the text comes from both the parsed frame and the stored
// name.
std::string metadata_frame(const OMMMetadata& metadata) {
    return ccsds_value(schemas::ccsds::ndm_reference_frame_text(metadata.reference_frame, metadata.ref_frame_name));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Builds the Python type tarvelo.schemas.OMM with static constructors from text, a file or a TLE,
// three writers and read-only properties. field_getter reads a stored member, and derived_getter
// runs one of the helpers above on the held OMM.
PyTypeObject* ClassBinding<OMM>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // The nullptr passed as each property's setter leaves it read-only.
    return class_builder<OMM>("tarvelo.schemas.OMM",
                              "A CCSDS Orbit Mean-Elements Message: one object's mean elements at an epoch.")
        .def(static_method<"from_kvn", from_kvn>({req("text")}, "Reads an OMM in KVN."))
        .def(static_method<"from_xml", from_xml>({req("text")}, "Reads an OMM in NDM/XML."))
        .def(static_method<"from_str_any", from_str_any>({req("text")},
                                         "Reads an OMM in either encoding (XML when the text starts with '<')."))
        .def(static_method<"from_ndm_xml", from_ndm_xml>({req("text")},
                                         "Every OMM of a combined NDM/XML document (<ndm>), in document order."))
        .def(static_method<"from_file", from_file>({req("path")}, "Reads an OMM file in either encoding."))
        .def(static_method<"from_tle", from_tle>({req("tle"), req("header")},
                                     "The OMM of a two-line element set (TEME, UTC, EARTH). OBJECT_NAME is the "
                                     "TLE's name, else its catalogue number; OBJECT_ID its international "
                                     "designator in COSPAR form (98067A gives 1998-067A), else its catalogue "
                                     "number; NORAD_CAT_ID the catalogue number. Every TLE field is written "
                                     "with all its digits, so that to_tle gives the same lines back."))
        .def(method<"to_kvn", to_kvn>({}, "The message as KVN text."))
        .def(method<"to_xml", to_xml>({}, "The message as NDM/XML text."))
        .def(method<"to_tle", to_tle>({}, "The two-line element set of an SGP4 or SGP4-XP OMM in TEME and UTC; "
                                          "the designator from OBJECT_ID (1998-067A gives 98067A), blank when "
                                          "OBJECT_ID is the catalogue number."))
        .property("header", field_getter<OMM, &OMM::header>, nullptr, "The message header, as a copy: changes to it do not reach the message.")
        .property("metadata", field_getter<OMM, &OMM::metadata>, nullptr, "The metadata block, as a copy: changes to it do not reach the message.")
        .property("mean_elements", field_getter<OMM, &OMM::mean_elements>, nullptr, "The mean elements, as a copy: changes to them do not reach the message.")
        .property("tle_parameters", field_getter<OMM, &OMM::tle_parameters>, nullptr,
                  "The two-line element set parameters, or None; a copy: changes to it do not reach the message.")
        .property("covariance", derived_getter<OMM, covariance_of>, nullptr,
                  "The covariance block, or None; its type carries the covariance frame. Refused for a frame "
                  "without a model.")
        .property("covariance_frame", derived_getter<OMM, covariance_frame_of>, nullptr,
                  "COV_REF_FRAME as written back, or None.")
        .property("user_defined", field_getter<OMM, &OMM::user_defined>, nullptr,
                  "(keyword, value) of every USER_DEFINED_ keyword, in message order.")
        .build();
}

// Builds tarvelo.schemas.OMMMetadata. reference_frame is the parsed frame field, while ref_frame
// is the text from metadata_frame, which is why the using-directive for the file-local helpers is
// needed here.
PyTypeObject* ClassBinding<OMMMetadata>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using M = OMMMetadata;
    // All properties are read-only; comments keeps the block's COMMENT lines apart from the
    // header's.
    return class_builder<M>("tarvelo.schemas.OMMMetadata", "The metadata block of an OMM.")
        .property("comments", field_getter<M, &M::comments>, nullptr, "COMMENT lines of the metadata.")
        .property("object_name", field_getter<M, &M::object_name>, nullptr, "OBJECT_NAME.")
        .property("object_id", field_getter<M, &M::object_id>, nullptr,
                  "OBJECT_ID: the international designator (COSPAR form), or the catalogue number for an "
                  "object without one.")
        .property("center_name", field_getter<M, &M::center_name>, nullptr, "CENTER_NAME.")
        .property("reference_frame", field_getter<M, &M::reference_frame>, nullptr,
                  "REF_FRAME, or None for a registry frame without a model.")
        .property("ref_frame", derived_getter<M, metadata_frame>, nullptr, "REF_FRAME as written back.")
        .property("time_system", field_getter<M, &M::time_system>, nullptr, "TIME_SYSTEM.")
        .property("mean_element_theory", field_getter<M, &M::mean_element_theory>, nullptr, "MEAN_ELEMENT_THEORY.")
        .build();
}

// Builds tarvelo.schemas.OMMMeanElements. It uses no file-local helper, so every property is a
// plain field read. mean_motion, semi_major_axis and gm each read as None when absent.
PyTypeObject* ClassBinding<OMMMeanElements>::build() {
    using E = OMMMeanElements;
    return class_builder<E>("tarvelo.schemas.OMMMeanElements",
                            "Mean elements at an epoch; angles in radians, mean motion in rev/day.")
        .property("epoch", field_getter<E, &E::epoch>, nullptr, "EPOCH.")
        .property("mean_motion", field_getter<E, &E::mean_motion>, nullptr, "MEAN_MOTION (rev/day), or None.")
        .property("semi_major_axis", field_getter<E, &E::semi_major_axis>, nullptr, "SEMI_MAJOR_AXIS (km), or None.")
        .property("eccentricity", field_getter<E, &E::eccentricity>, nullptr, "ECCENTRICITY.")
        .property("inclination", field_getter<E, &E::inclination>, nullptr, "INCLINATION (rad).")
        .property("ascending_node", field_getter<E, &E::ascending_node>, nullptr, "RA_OF_ASC_NODE (rad).")
        .property("argument_of_periapsis", field_getter<E, &E::argument_of_periapsis>, nullptr,
                  "ARG_OF_PERICENTER (rad).")
        .property("mean_anomaly", field_getter<E, &E::mean_anomaly>, nullptr, "MEAN_ANOMALY (rad).")
        .property("gm", field_getter<E, &E::gm>, nullptr, "GM (km^3/s^2), or None.")
        .build();
}

// Builds tarvelo.schemas.OMMTLEParameters, the type of the optional tle_parameters block. bstar
// and bterm are separate optional fields, as are mean_motion_ddot and agom; the others are plain
// field reads.
PyTypeObject* ClassBinding<OMMTLEParameters>::build() {
    using P = OMMTLEParameters;
    return class_builder<P>("tarvelo.schemas.OMMTLEParameters", "The SGP4 / SGP4-XP parameters of an OMM.")
        .property("ephemeris_type", field_getter<P, &P::ephemeris_type>, nullptr, "EPHEMERIS_TYPE.")
        .property("classification", field_getter<P, &P::classification>, nullptr, "CLASSIFICATION_TYPE.")
        .property("norad_cat_id", field_getter<P, &P::norad_cat_id>, nullptr, "NORAD_CAT_ID.")
        .property("element_set_no", field_getter<P, &P::element_set_no>, nullptr, "ELEMENT_SET_NO.")
        .property("rev_at_epoch", field_getter<P, &P::rev_at_epoch>, nullptr, "REV_AT_EPOCH.")
        .property("bstar", field_getter<P, &P::bstar>, nullptr, "BSTAR (1/earth radii), or None.")
        .property("bterm", field_getter<P, &P::bterm>, nullptr, "BTERM (m^2/kg), or None.")
        .property("mean_motion_dot", field_getter<P, &P::mean_motion_dot>, nullptr, "MEAN_MOTION_DOT (rev/day^2).")
        .property("mean_motion_ddot", field_getter<P, &P::mean_motion_ddot>, nullptr,
                  "MEAN_MOTION_DDOT (rev/day^3), or None.")
        .property("agom", field_getter<P, &P::agom>, nullptr, "AGOM (m^2/kg), or None.")
        .build();
}

}  // namespace tarvelo::py
