// The CDM writers: the same lines as KVN keyword lines or XML leaf elements.
#include <fmt/format.h>

#include "elements/text_util.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_covariance.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/ndm_values.hpp"
#include "schemas/ccsds/xml_element.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

// One keyword line; a comment when the keyword is COMMENT.
struct Line {
    // Each line's text is owned, while its keyword is borrowed. When units are present, KVN writes
    // them as a bracketed tail after the text and XML passes them to the leaf element.
    std::string_view keyword;
    std::string text;
    std::optional<std::string_view> units;
};

// Every number is written in the shortest form that reads back to the value held:
// a miss distance recomputed from the states agrees with the sender's, and a read,
// write and read keeps every value bit for bit.
std::string real(double value) { return format_ndm_real(value); }
// Takes a value held in km or km/s and writes it scaled by 1e3, giving the m and m/s that the
// callers put in the units. It is used for the miss distance, the relative speed and the RTN
// components.
std::string metres(double km) { return format_ndm_scaled(km, 1e3); }

// The version line is not in this list: to_kvn writes CCSDS_CDM_VERS before these lines, and
// to_xml puts it in the root element's attributes. Header comments come first, and MESSAGE_FOR
// appears only when it is set.
std::vector<Line> header_lines(const CDMHeader& header) {
    std::vector<Line> lines;
    for (const std::string& comment : header.comments) lines.push_back({"COMMENT", comment, std::nullopt});
    lines.push_back({"CREATION_DATE", format_ndm_epoch(header.creation_date, time::TimeSystem::UTC), std::nullopt});
    lines.push_back({"ORIGINATOR", header.originator, std::nullopt});
    if (header.message_for) lines.push_back({"MESSAGE_FOR", *header.message_for, std::nullopt});
    lines.push_back({"MESSAGE_ID", header.message_id, std::nullopt});
    return lines;
}

// Adds nothing when the vector is absent, so a CDM without relative vectors has no RELATIVE_*
// lines. Each component goes through metres(), so a vector held in km gets the m or m/s label the
// caller passes.
void append_rtn(std::vector<Line>& lines, const std::optional<RtnVector>& vector, std::string_view prefix,
                std::string_view units) {
    if (!vector) return;
    static constexpr std::string_view POSITION[] = {"RELATIVE_POSITION_R", "RELATIVE_POSITION_T", "RELATIVE_POSITION_N"};
    static constexpr std::string_view VELOCITY[] = {"RELATIVE_VELOCITY_R", "RELATIVE_VELOCITY_T", "RELATIVE_VELOCITY_N"};
    // Any prefix other than "POSITION" selects the velocity names.
    const auto* names = prefix == "POSITION" ? POSITION : VELOCITY;
    for (std::size_t i = 0; i < 3; ++i) lines.push_back({names[i], metres((*vector)[i]), units});
}

// A keyword as the name of the field that holds it.
std::string lower_case(std::string_view keyword) {
    // Works on ASCII only, for example "CATALOG_NAME" becomes "catalog_name". It names the field
    // in the remedy text of the empty-identity error.
    std::string text(keyword);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The identity lines of an object block, from OBJECT_DESIGNATOR to REF_FRAME.
std::expected<std::vector<Line>, NdmError> identity_lines(const CDMObjectData& object, std::string_view label) {
    // The CDM standard takes EME2000, GCRF and ITRF only; conforming readers refuse TEME.
    if (object.reference_frame == frames::ReferenceFrame::TEME) {
        // Checked before the frame text is looked up, so TEME gets this message with its remedy
        // rather than a generic frame error.
        return std::unexpected(NdmError::unsupported_frame(
            "TEME", "a CDM's REF_FRAME is EME2000, GCRF or ITRF; bring the object's state to J2000 first "
                    "(CartesianState.to_reference_frame with ReferenceFrame.J2000), or build the CDM with "
                    "CDM.from_conjunction, which does so"));
    }
    // A frame that has no CDM text fails here, and its error is passed through unchanged.
    auto frame = ndm_reference_frame_text(object.reference_frame, object.ref_frame_name);
    if (!frame) return failure(frame);
    // An empty identity names no object (and peers refuse it): the caller fills it. A TLE supplies the
    // designator and name always, the international designator where it has one.
    struct Identity {
        std::string_view keyword;
        const std::string& value;
        bool from_tle;
    };
    // Checks the five mandatory identity values in this order and fails on the first blank one, so
    // at most one error is reported. A value of only whitespace counts as blank, because trim is
    // applied before testing for empty.
    for (const Identity& identity : {Identity{"OBJECT_DESIGNATOR", object.object_designator, true},
                                     Identity{"CATALOG_NAME", object.catalog_name, false},
                                     Identity{"OBJECT_NAME", object.object_name, true},
                                     Identity{"INTERNATIONAL_DESIGNATOR", object.international_designator, true},
                                     Identity{"EPHEMERIS_NAME", object.ephemeris_name, false}}) {
        if (!elements::detail::trim(identity.value).empty()) continue;
        const std::string field = lower_case(identity.keyword);
        const std::string remedy =
            identity.from_tle ? fmt::format("give CDM.from_conjunction the object's TLE as tle{}, or set the block's {}",
                                            label.back(), field)
                              : fmt::format("set the block's {}", field);
        return std::unexpected(NdmError::invalid_value(
            identity.keyword, identity.value,
            fmt::format("a mandatory value must not be empty ({}: {})", label, remedy)));
    }
    // Values are written as held, without trimming, because trim only served the emptiness test.
    // Lines keep the standard's order: the four identity lines, then the optional OBJECT_TYPE and
    // OPERATOR_ORGANIZATION, then EPHEMERIS_NAME through REF_FRAME.
    std::vector<Line> lines = {{"OBJECT_DESIGNATOR", object.object_designator, std::nullopt},
                               {"CATALOG_NAME", object.catalog_name, std::nullopt},
                               {"OBJECT_NAME", object.object_name, std::nullopt},
                               {"INTERNATIONAL_DESIGNATOR", object.international_designator, std::nullopt}};
    if (object.object_type) lines.push_back({"OBJECT_TYPE", *object.object_type, std::nullopt});
    if (object.operator_organization)
        lines.push_back({"OPERATOR_ORGANIZATION", *object.operator_organization, std::nullopt});
    lines.push_back({"EPHEMERIS_NAME", object.ephemeris_name, std::nullopt});
    lines.push_back({"COVARIANCE_METHOD", std::string(to_string(object.covariance_method)), std::nullopt});
    lines.push_back({"MANEUVERABLE", std::string(to_string(object.maneuverable)), std::nullopt});
    lines.push_back({"REF_FRAME", std::move(*frame), std::nullopt});
    return lines;
}

std::vector<Line> state_lines(const elements::CartesianState& state) {
    // An absent velocity is written as zeros, so the state block always has all six lines.
    const auto velocity = state.velocity.value_or(elements::CartesianVector{0.0, 0.0, 0.0});
    return {{"X", real(state.position.x), "km"},   {"Y", real(state.position.y), "km"},
            {"Z", real(state.position.z), "km"},   {"X_DOT", real(velocity.x), "km/s"},
            {"Y_DOT", real(velocity.y), "km/s"}, {"Z_DOT", real(velocity.z), "km/s"}};
}

std::expected<std::vector<Line>, NdmError> covariance_lines(const elements::CovarianceMatrix& covariance) {
    const Eigen::MatrixXd& matrix = covariance.matrix;
    // Only the leading 6x6 block is written, so a larger matrix is accepted and its extra rows and
    // columns are dropped. The message reports the row count only.
    if (matrix.rows() < 6 || matrix.cols() < 6) {
        return std::unexpected(
            NdmError::inconsistent_covariance(fmt::format("covariance must be at least 6x6, got {}", matrix.rows())));
    }
    std::vector<Line> lines;
    // 21 is the number of lower-triangle entries of a 6x6 matrix (6·7/2). lower_triangle_index
    // maps k to its (row, column), and each entry is written scaled by 1e6.
    for (int k = 0; k < 21; ++k) {
        const auto [row, column] = lower_triangle_index(k);
        lines.push_back({CDM_COVARIANCE_KEYWORDS[k], format_ndm_scaled(matrix(row, column), 1e6),
                         covariance_element_units(k, true)});
    }
    return lines;
}

// Miss distance and relative speed go through metres(), so a miss distance of 0.25 is written as
// 250 with the unit m.
std::vector<Line> relative_lines(const CDMRelativeMetadata& relative) {
    // Comments open their block: before TCA, the block's first keyword.
    std::vector<Line> lines;
    for (const std::string& comment : relative.comments) lines.push_back({"COMMENT", comment, std::nullopt});
    lines.push_back({"TCA", format_ndm_epoch(relative.tca, time::TimeSystem::UTC), std::nullopt});
    lines.push_back({"MISS_DISTANCE", metres(relative.miss_distance), "m"});
    if (relative.relative_speed) lines.push_back({"RELATIVE_SPEED", metres(*relative.relative_speed), "m/s"});
    return lines;
}

// The probability and its method are independent, so either one can appear without the other.
std::vector<Line> probability_lines(const CDMRelativeMetadata& relative) {
    std::vector<Line> lines;
    if (relative.collision_probability)
        lines.push_back({"COLLISION_PROBABILITY", real(*relative.collision_probability), std::nullopt});
    if (relative.collision_probability_method)
        lines.push_back({"COLLISION_PROBABILITY_METHOD", *relative.collision_probability_method, std::nullopt});
    return lines;
}

// COMMENT lines become KVN comments with their text only. Other lines get " [units]" appended when
// units are set, for example "250 [m]".
void write_lines(KvnWriter& writer, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (line.keyword == "COMMENT")
            writer.write_comment(line.text);
        else if (line.units)
            writer.write_text(line.keyword, line.text + " [" + std::string(*line.units) + "]");
        else
            writer.write_text(line.keyword, line.text);
    }
}

// Every line, COMMENT included, becomes one leaf child in order. to_xml also calls this with an
// empty name only to build the leaves.
XmlElement parent_of(std::string name, const std::vector<Line>& lines) {
    XmlElement element{std::move(name), {}, {}, {}};
    for (const Line& line : lines) {
        element.children.push_back(XmlElement::leaf(
            std::string(line.keyword), line.text,
            line.units ? std::optional<std::string>(std::string(*line.units)) : std::nullopt));
    }
    return element;
}

// Both identity and covariance are built before anything is written, so a failing object leaves no
// partial block in the writer. The object's comments come after the blank line and before OBJECT =
// label.
std::expected<void, NdmError> write_object_kvn(KvnWriter& writer, const CDMObjectData& object, std::string_view label) {
    auto identity = identity_lines(object, label);
    if (!identity) return failure(identity);
    auto covariance = covariance_lines(object.covariance);
    if (!covariance) return failure(covariance);
    writer.write_blank_line();
    for (const std::string& comment : object.comments) writer.write_comment(comment);
    writer.write_text("OBJECT", label);
    write_lines(writer, *identity);
    write_lines(writer, state_lines(object.state));
    write_lines(writer, *covariance);
    return {};
}

// Follows the same checks as write_object_kvn, in the same order. Metadata holds the comments, the
// OBJECT label and the identity lines, and data holds stateVector and covarianceMatrix.
std::expected<XmlElement, NdmError> object_segment(const CDMObjectData& object, std::string_view label) {
    auto identity = identity_lines(object, label);
    if (!identity) return failure(identity);
    auto covariance = covariance_lines(object.covariance);
    if (!covariance) return failure(covariance);
    std::vector<Line> metadata;
    for (const std::string& comment : object.comments) metadata.push_back({"COMMENT", comment, std::nullopt});
    metadata.push_back({"OBJECT", std::string(label), std::nullopt});
    metadata.insert(metadata.end(), identity->begin(), identity->end());
    XmlElement data{"data", {}, {}, {parent_of("stateVector", state_lines(object.state)),
                                     parent_of("covarianceMatrix", *covariance)}};
    return XmlElement{"segment", {}, {}, {parent_of("metadata", metadata), std::move(data)}};
}

}  // namespace

// Writes the version line, then the header, then one relative block, then OBJECT1 and OBJECT2. If
// object1 fails, object2 is never checked and no text is returned.
std::expected<std::string, NdmError> CDM::to_kvn() const {
    KvnWriter writer;
    writer.write_text("CCSDS_CDM_VERS", header.message_version);
    write_lines(writer, header_lines(header));
    std::vector<Line> relative = relative_lines(relative_metadata);
    // The RTN lines go between the miss and speed lines and the probability lines, inside the same
    // relative block.
    append_rtn(relative, relative_metadata.relative_position, "POSITION", "m");
    append_rtn(relative, relative_metadata.relative_velocity, "VELOCITY", "m/s");
    const auto probability = probability_lines(relative_metadata);
    relative.insert(relative.end(), probability.begin(), probability.end());
    write_lines(writer, relative);
    if (auto written = write_object_kvn(writer, object1, "OBJECT1"); !written) return failure(written);
    if (auto written = write_object_kvn(writer, object2, "OBJECT2"); !written) return failure(written);
    return std::move(writer).finish();
}

std::expected<std::string, NdmError> CDM::to_xml() const {
    XmlElement relative = parent_of("relativeMetadataData", relative_lines(relative_metadata));
    // The RTN leaves are grouped under relativeStateVector only when at least one vector is
    // present. The probability leaves then follow flat, after that group.
    if (relative_metadata.relative_position || relative_metadata.relative_velocity) {
        std::vector<Line> vector;
        append_rtn(vector, relative_metadata.relative_position, "POSITION", "m");
        append_rtn(vector, relative_metadata.relative_velocity, "VELOCITY", "m/s");
        relative.children.push_back(parent_of("relativeStateVector", vector));
    }
    // The unnamed wrapper is thrown away; only its leaves are moved into the relative block.
    for (auto& line : parent_of("", probability_lines(relative_metadata)).children)
        relative.children.push_back(std::move(line));
    auto segment1 = object_segment(object1, "OBJECT1");
    if (!segment1) return failure(segment1);
    auto segment2 = object_segment(object2, "OBJECT2");
    if (!segment2) return failure(segment2);
    XmlElement body{"body", {}, {}, {std::move(relative), std::move(*segment1), std::move(*segment2)}};
    XmlElement root{"cdm", {{"id", "CCSDS_CDM_VERS"}, {"version", header.message_version}}, {}, {}};
    root.children = {parent_of("header", header_lines(header)), std::move(body)};
    return write_xml_document(root);
}

}  // namespace tarvelo::schemas::ccsds
