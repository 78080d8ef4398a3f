// CDM and its blocks: a Conjunction Data Message read, edited block by block and written.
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

using schemas::ccsds::CDM;
using schemas::ccsds::CDMAdditionalParameters;
using schemas::ccsds::CDMHeader;
using schemas::ccsds::CDMObjectData;
using schemas::ccsds::CDMODParameters;
using schemas::ccsds::CDMRelativeMetadata;

namespace TARVELO_FILE_LOCAL {

// ccsds_value unwraps each core result, so a parse failure reaches Python as an exception instead
// of a returned error. The text is taken by value and passed to the core reader.
CDM from_kvn(std::string text) { return ccsds_value(CDM::from_kvn(text)); }
CDM from_xml(std::string text) { return ccsds_value(CDM::from_xml(text)); }
// The encoding is chosen from the text itself, which lets from_file skip any check of the file
// extension.
CDM from_str_any(std::string text) { return ccsds_value(CDM::from_str_any(text)); }
// Yields every CDM of a combined document, in document order, instead of a single message.
std::vector<CDM> from_ndm_xml(std::string text) { return ccsds_value(CDM::all_from_xml(text)); }
// Works in two unwrapped steps. A read failure raises before any parsing starts, and a parse
// failure raises after the text has been read.
CDM from_file(std::string path) {
    const std::string text = ccsds_value(read_message_file(path));
    return ccsds_value(CDM::from_str_any(text));
}

// The optional TLEs are passed as pointers into the local optionals, or nullptr when None. They
// point at this function's parameters and are valid only for the duration of the core call.
CDM from_conjunction(CDMHeader header, time::ModifiedJulianDate tca, elements::CartesianState state1,
                     elements::CartesianState state2, elements::CovarianceMatrix covariance1,
                     elements::CovarianceMatrix covariance2, std::optional<double> collision_probability,
                     std::optional<elements::TLE> tle1, std::optional<elements::TLE> tle2) {
    return ccsds_value(CDM::from_conjunction(header, tca, state1, state2, covariance1, covariance2,
                                             collision_probability, tle1 ? &*tle1 : nullptr,
                                             tle2 ? &*tle2 : nullptr));
}

// The shared borrow is taken before value_of and held until serialization returns, so the wrapped
// CDM stays borrowed for the whole time its reference is in use.
std::string to_kvn(PyObject* self) {
    SharedBorrow borrowed(borrow_of<CDM>(self));
    return ccsds_value(value_of<CDM>(self).to_kvn());
}
std::string to_xml(PyObject* self) {
    SharedBorrow borrowed(borrow_of<CDM>(self));
    return ccsds_value(value_of<CDM>(self).to_xml());
}

// Positions 4 and 5 are the optional comments and message_for, read from the same Args. Missing
// ones become an empty list and std::nullopt. The aggregate is filled in member order, so comments
// comes first even though it is the fifth argument.
CDMHeader create_header(std::string message_version, time::ModifiedJulianDate creation_date, std::string originator,
                        std::string message_id, const Args& a) {
    std::vector<std::string> comments = a.get_or<std::vector<std::string>>(4, {});
    std::optional<std::string> message_for = a.get_or<std::optional<std::string>>(5, std::nullopt);
    return CDMHeader{std::move(comments), std::move(message_version), creation_date, std::move(originator),
                     std::move(message_for), std::move(message_id)};
}

// Reads the four required arguments at positions 0..3 in constructor order and hands the remaining
// ones to create_header.
CDMHeader header_from_args(const Args& a) {
    return create_header(a.get<std::string>(0), a.get<time::ModifiedJulianDate>(1), a.get<std::string>(2),
                         a.get<std::string>(3), a);
}

// The state is returned only when the frame has a model. Otherwise require_modelled_frame refuses,
// naming the stored frame name, so a message with an unmodelled frame can still be read and
// written but its state cannot be taken.
elements::CartesianState object_state(const CDMObjectData& object) {
    require_modelled_frame(object.reference_frame.has_value(), object.ref_frame_name);
    return object.state;
}

// Builds the REF_FRAME text from the modelled frame or the stored name. An error in producing the
// text is unwrapped into an exception.
std::string object_frame(const CDMObjectData& object) {
    return ccsds_value(schemas::ccsds::ndm_reference_frame_text(object.reference_frame, object.ref_frame_name));
}

// Value-initialised blocks, exposed as no-argument constructors. They let Python build a block
// from scratch and then assign it to od_parameters or additional_parameters.
CDMODParameters empty_od() { return {}; }
CDMAdditionalParameters empty_additional() { return {}; }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The header has no setter, so it is fixed once the message is built. relative_metadata, object1
// and object2 accept whole replacement blocks. Every getter hands out a copy, so an edit must be
// assigned back to take effect.
PyTypeObject* ClassBinding<CDM>::build() {
    using namespace TARVELO_FILE_LOCAL;
    return class_builder<CDM>("tarvelo.schemas.CDM",
                              "A CCSDS Conjunction Data Message: one close approach between two objects. All CDM "
                              "epochs are UTC.")
        .def(static_method<"from_kvn", from_kvn>({req("text")}, "Reads a CDM in KVN."))
        .def(static_method<"from_xml", from_xml>({req("text")}, "Reads a CDM in NDM/XML."))
        .def(static_method<"from_str_any", from_str_any>({req("text")},
                                                         "Reads a CDM in either encoding (XML when it starts with '<')."))
        .def(static_method<"from_file", from_file>({req("path")}, "Reads a CDM file in either encoding."))
        .def(static_method<"from_ndm_xml", from_ndm_xml>({req("text")},
                                         "Every CDM of a combined NDM/XML document (<ndm>), in document order."))
        .def(static_method<"from_conjunction", from_conjunction>(
            {req("header"), req("tca"), req("state1"), req("state2"), req("covariance1"), req("covariance2"),
             opt("collision_probability", "None"), opt("tle1", "None"), opt("tle2", "None")},
            "A message for a conjunction at tca: both states in one frame with velocity, each covariance converted "
            "to the RTN axes of its own state. TEME states (as SGP4 gives them) are written in EME2000 (J2000), "
            "since a CDM may not carry TEME; the relative values do not depend on the frame. Each object's "
            "identity comes from its element set (tle1, tle2) when given: OBJECT_DESIGNATOR the catalogue "
            "number, OBJECT_NAME the TLE's name (else the catalogue number), INTERNATIONAL_DESIGNATOR the "
            "designator in COSPAR form (1998-067A), else, for a TLE without one, the catalogue number (as "
            "OMM.from_tle writes OBJECT_ID). Fields without a source stay empty and must be set on "
            "object1/object2 before writing: to_kvn and to_xml refuse an empty identity, naming the keyword. "
            "CATALOG_NAME is SATCAT and EPHEMERIS_NAME NONE."))
        .def(method<"to_kvn", to_kvn>({}, "The message as KVN text."))
        .def(method<"to_xml", to_xml>({}, "The message as NDM/XML text."))
        .property("header", field_getter<CDM, &CDM::header>, nullptr, "The message header, as a copy: changes to it do not reach the message.")
        .property("relative_metadata", field_getter<CDM, &CDM::relative_metadata>,
                  field_setter<CDM, &CDM::relative_metadata, "value">, "Conjunction geometry and probability, as a copy: a change is kept only when assigned back "
                  "(r = cdm.relative_metadata; r.collision_probability = ...; cdm.relative_metadata = r).")
        .property("object1", field_getter<CDM, &CDM::object1>, field_setter<CDM, &CDM::object1, "value">,
                  "The object 1 block, as a copy: a change is kept only when assigned back "
                  "(o = cdm.object1; o.object_designator = ...; cdm.object1 = o).")
        .property("object2", field_getter<CDM, &CDM::object2>, field_setter<CDM, &CDM::object2, "value">,
                  "The object 2 block, as a copy: a change is kept only when assigned back "
                  "(o = cdm.object2; o.object_designator = ...; cdm.object2 = o).")
        .build();
}

// message_version and creation_date have no setter and are fixed by the constructor. comments,
// originator, message_for and message_id can be reassigned afterwards.
PyTypeObject* ClassBinding<CDMHeader>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using H = CDMHeader;
    return class_builder<H>("tarvelo.schemas.CDMHeader", "The header of a CDM.")
        .constructor<header_from_args>({req("message_version"), req("creation_date"), req("originator"),
                                        req("message_id"), opt("comments", "..."), opt("message_for", "None")})
        .property("comments", field_getter<H, &H::comments>, field_setter<H, &H::comments, "comments">,
                  "COMMENT lines.")
        .property("message_version", field_getter<H, &H::message_version>, nullptr, "CCSDS_CDM_VERS, verbatim.")
        .property("creation_date", field_getter<H, &H::creation_date>, nullptr, "CREATION_DATE (UTC).")
        .property("originator", field_getter<H, &H::originator>, field_setter<H, &H::originator, "originator">,
                  "ORIGINATOR.")
        .property("message_for", field_getter<H, &H::message_for>, field_setter<H, &H::message_for, "message_for">,
                  "MESSAGE_FOR, or None.")
        .property("message_id", field_getter<H, &H::message_id>, field_setter<H, &H::message_id, "message_id">,
                  "MESSAGE_ID.")
        .build();
}

// tca, miss_distance and relative_speed are read-only. Only the comments and the two
// collision-probability fields can be changed, and then only on a copy that is assigned back to
// the CDM.
PyTypeObject* ClassBinding<CDMRelativeMetadata>::build() {
    using R = CDMRelativeMetadata;
    return class_builder<R>("tarvelo.schemas.CDMRelativeMetadata", "The relative metadata of a CDM.")
        .property("comments", field_getter<R, &R::comments>, field_setter<R, &R::comments, "comments">,
                  "COMMENT lines.")
        .property("tca", field_getter<R, &R::tca>, nullptr, "TCA (UTC).")
        .property("miss_distance", field_getter<R, &R::miss_distance>, nullptr, "MISS_DISTANCE (km).")
        .property("relative_speed", field_getter<R, &R::relative_speed>, nullptr, "RELATIVE_SPEED (km/s), or None.")
        .property("collision_probability", field_getter<R, &R::collision_probability>,
                  field_setter<R, &R::collision_probability, "value">, "COLLISION_PROBABILITY, or None.")
        .property("collision_probability_method", field_getter<R, &R::collision_probability_method>,
                  field_setter<R, &R::collision_probability_method, "value">,
                  "COLLISION_PROBABILITY_METHOD, or None.")
        .build();
}

// reference_frame, state and covariance have no setter, so an object's frame and geometry can be
// changed only by building a new message. ref_frame and state are computed on every read rather
// than stored.
PyTypeObject* ClassBinding<CDMObjectData>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using O = CDMObjectData;
    return class_builder<O>("tarvelo.schemas.CDMObjectData", "One object block of a CDM.")
        .property("comments", field_getter<O, &O::comments>, field_setter<O, &O::comments, "value">, "COMMENT lines.")
        .property("object_designator", field_getter<O, &O::object_designator>,
                  field_setter<O, &O::object_designator, "value">,
                  "OBJECT_DESIGNATOR: the catalogue number (from_conjunction: the TLE's); writing refuses it empty.")
        .property("catalog_name", field_getter<O, &O::catalog_name>, field_setter<O, &O::catalog_name, "value">,
                  "CATALOG_NAME.")
        .property("object_name", field_getter<O, &O::object_name>, field_setter<O, &O::object_name, "value">,
                  "OBJECT_NAME (from_conjunction: the TLE's name, else its catalogue number); writing refuses it "
                  "empty.")
        .property("international_designator", field_getter<O, &O::international_designator>,
                  field_setter<O, &O::international_designator, "value">,
                  "INTERNATIONAL_DESIGNATOR, COSPAR form (from_conjunction: the TLE's designator, else its catalogue "
                  "number); writing refuses "
                  "it empty (UNKNOWN is the value for an object without one).")
        .property("object_type", field_getter<O, &O::object_type>, field_setter<O, &O::object_type, "value">,
                  "OBJECT_TYPE, or None.")
        .property("operator_organization", field_getter<O, &O::operator_organization>,
                  field_setter<O, &O::operator_organization, "value">, "OPERATOR_ORGANIZATION, or None.")
        .property("ephemeris_name", field_getter<O, &O::ephemeris_name>, field_setter<O, &O::ephemeris_name, "value">,
                  "EPHEMERIS_NAME.")
        .property("covariance_method", field_getter<O, &O::covariance_method>,
                  field_setter<O, &O::covariance_method, "value">, "COVARIANCE_METHOD.")
        .property("maneuverable", field_getter<O, &O::maneuverable>, field_setter<O, &O::maneuverable, "value">,
                  "MANEUVERABLE.")
        .property("reference_frame", field_getter<O, &O::reference_frame>, nullptr,
                  "REF_FRAME of the state, or None for a registry frame without a model.")
        .property("ref_frame", derived_getter<O, object_frame>, nullptr, "REF_FRAME as written back.")
        .property("od_parameters", field_getter<O, &O::od_parameters>, field_setter<O, &O::od_parameters, "value">,
                  "The OD parameters block, or None; a copy, kept only when assigned back "
                  "(p = o.od_parameters; p.obs_used = ...; o.od_parameters = p).")
        .property("additional_parameters", field_getter<O, &O::additional_parameters>,
                  field_setter<O, &O::additional_parameters, "value">, "The additional parameters block, or None; a copy, kept only when assigned back "
                  "(p = o.additional_parameters; p.area_pc = ...; o.additional_parameters = p).")
        .property("state", derived_getter<O, object_state>, nullptr,
                  "The state at TCA (km, km/s); refused for a frame without a model.")
        .property("covariance", field_getter<O, &O::covariance>, nullptr,
                  "The covariance in the RTN axes of the object's state (km, km/s).")
        .build();
}

// Every field can be set and is optional, so a block built with the empty constructor can be
// filled in one field at a time.
PyTypeObject* ClassBinding<CDMODParameters>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = CDMODParameters;
    return class_builder<P>("tarvelo.schemas.CDMODParameters", "The orbit-determination parameters of a CDM object.")
        .constructor<empty_od>({})
        .property("time_lastob_start", field_getter<P, &P::time_lastob_start>,
                  field_setter<P, &P::time_lastob_start, "value">, "TIME_LASTOB_START, or None.")
        .property("time_lastob_end", field_getter<P, &P::time_lastob_end>,
                  field_setter<P, &P::time_lastob_end, "value">, "TIME_LASTOB_END, or None.")
        .property("recommended_od_span", field_getter<P, &P::recommended_od_span>,
                  field_setter<P, &P::recommended_od_span, "value">, "RECOMMENDED_OD_SPAN (days), or None.")
        .property("actual_od_span", field_getter<P, &P::actual_od_span>, field_setter<P, &P::actual_od_span, "value">,
                  "ACTUAL_OD_SPAN (days), or None.")
        .property("obs_available", field_getter<P, &P::obs_available>, field_setter<P, &P::obs_available, "value">,
                  "OBS_AVAILABLE, or None.")
        .property("obs_used", field_getter<P, &P::obs_used>, field_setter<P, &P::obs_used, "value">,
                  "OBS_USED, or None.")
        .property("tracks_available", field_getter<P, &P::tracks_available>,
                  field_setter<P, &P::tracks_available, "value">, "TRACKS_AVAILABLE, or None.")
        .property("tracks_used", field_getter<P, &P::tracks_used>, field_setter<P, &P::tracks_used, "value">,
                  "TRACKS_USED, or None.")
        .property("residuals_accepted", field_getter<P, &P::residuals_accepted>,
                  field_setter<P, &P::residuals_accepted, "value">, "RESIDUALS_ACCEPTED (percent), or None.")
        .property("weighted_rms", field_getter<P, &P::weighted_rms>, field_setter<P, &P::weighted_rms, "value">,
                  "WEIGHTED_RMS, or None.")
        .build();
}

// Like the OD block, it is built empty and each optional field is set afterwards.
PyTypeObject* ClassBinding<CDMAdditionalParameters>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = CDMAdditionalParameters;
    return class_builder<P>("tarvelo.schemas.CDMAdditionalParameters", "The additional parameters of a CDM object.")
        .constructor<empty_additional>({})
        .property("area_pc", field_getter<P, &P::area_pc>, field_setter<P, &P::area_pc, "value">,
                  "AREA_PC (m^2), or None.")
        .property("cd_area_over_mass", field_getter<P, &P::cd_area_over_mass>,
                  field_setter<P, &P::cd_area_over_mass, "value">, "CD_AREA_OVER_MASS (m^2/kg), or None.")
        .property("cr_area_over_mass", field_getter<P, &P::cr_area_over_mass>,
                  field_setter<P, &P::cr_area_over_mass, "value">, "CR_AREA_OVER_MASS (m^2/kg), or None.")
        .property("thrust_acceleration", field_getter<P, &P::thrust_acceleration>,
                  field_setter<P, &P::thrust_acceleration, "value">, "THRUST_ACCELERATION (m/s^2), or None.")
        .property("sedr", field_getter<P, &P::sedr>, field_setter<P, &P::sedr, "value">, "SEDR (W/kg), or None.")
        .build();
}

}  // namespace tarvelo::py
