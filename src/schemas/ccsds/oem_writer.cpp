// The OEM writers: KVN through KvnWriter, NDM/XML through an element tree.
#include <algorithm>

#include <fmt/format.h>

#include "parallel/pool.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_covariance.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/ndm_text.hpp"
#include "schemas/ccsds/ndm_values.hpp"
#include "schemas/ccsds/oem.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

// Written in place of a missing velocity.
constexpr elements::CartesianVector ZERO{0.0, 0.0, 0.0};

// The keyword lines of a metadata block, in writing order, as (keyword, text).
std::expected<std::vector<std::pair<std::string_view, std::string>>, NdmError> metadata_lines(
    const OEMMetadata& metadata) {
    // The frame text and the mandatory identity are checked before any line is built, so a bad
    // segment yields no partial block.
    auto frame = ndm_reference_frame_text(metadata.reference_frame, metadata.ref_frame_name);
    if (!frame) return failure(frame);
    if (auto identity = check_mandatory_identity(metadata.object_name, metadata.object_id, metadata.center_name);
        !identity)
        return failure(identity);
    std::vector<std::pair<std::string_view, std::string>> lines = {
        {"OBJECT_NAME", metadata.object_name},
        {"OBJECT_ID", metadata.object_id},
        {"CENTER_NAME", metadata.center_name},
        {"REF_FRAME", std::move(*frame)},
    };
    // REF_FRAME_EPOCH uses the epoch formatter without a time system, unlike the other epochs,
    // which are written in the segment's system.
    if (metadata.ref_frame_epoch) lines.emplace_back("REF_FRAME_EPOCH", format_ndm_epoch(*metadata.ref_frame_epoch));
    lines.emplace_back("TIME_SYSTEM", std::string(time::to_string(metadata.time_system)));
    const time::TimeSystem system = metadata.time_system;
    lines.emplace_back("START_TIME", format_ndm_epoch(metadata.start_time, system));
    if (metadata.useable_start_time)
        lines.emplace_back("USEABLE_START_TIME", format_ndm_epoch(*metadata.useable_start_time, system));
    if (metadata.useable_stop_time)
        lines.emplace_back("USEABLE_STOP_TIME", format_ndm_epoch(*metadata.useable_stop_time, system));
    lines.emplace_back("STOP_TIME", format_ndm_epoch(metadata.stop_time, system));
    // INTERPOLATION and INTERPOLATION_DEGREE are written together or not at all.
    if (metadata.interpolation) {
        lines.emplace_back("INTERPOLATION", std::string(to_string(metadata.interpolation->first)));
        lines.emplace_back("INTERPOLATION_DEGREE", std::to_string(metadata.interpolation->second));
    }
    return lines;
}

// The keyword lines of a covariance record: EPOCH, COV_REF_FRAME, then the 21
// elements, each keyword with its element's text.
std::expected<std::vector<std::pair<std::string_view, std::string>>, NdmError> oem_covariance_lines(
    const OEMCovarianceRecord& record, time::TimeSystem system) {
    auto frame = ndm_covariance_frame_text(record.covariance.covariance_type, record.frame_name);
    if (!frame) return failure(frame);
    const Eigen::MatrixXd& matrix = record.covariance.matrix;
    // Matrices smaller than 6x6 are refused; a larger one has only its leading 6x6 lower triangle
    // written.
    if (matrix.rows() < 6 || matrix.cols() < 6) {
        return std::unexpected(
            NdmError::inconsistent_covariance(fmt::format("covariance must be at least 6x6, got {}", matrix.rows())));
    }
    std::vector<std::pair<std::string_view, std::string>> lines = {{"EPOCH", format_ndm_epoch(record.epoch, system)},
                                                                   {"COV_REF_FRAME", std::move(*frame)}};
    // Element k goes to entry k + 2, after EPOCH and COV_REF_FRAME, keyed by the same keyword list
    // the reader uses to place keyword values.
    for (int k = 0; k < 21; ++k) {
        const auto [row, column] = lower_triangle_index(k);
        lines.emplace_back(COVARIANCE_KEYWORDS[k], format_ndm_real(matrix(row, column)));
    }
    return lines;
}

// A record in the OEM's KVN form: EPOCH and COV_REF_FRAME lines, then the lower
// triangle as six rows of one to six numbers. (The keyword form belongs to the
// OPM; an OEM reader takes no covariance from it.)
void write_covariance_record(KvnWriter& writer, const std::vector<std::pair<std::string_view, std::string>>& lines) {
    writer.write_text(lines[0].first, lines[0].second);
    writer.write_text(lines[1].first, lines[1].second);
    // k starts after the two keyword lines. Row r takes r + 1 values: row 0 uses entry 2, row 1
    // entries 3 and 4, and row 5 entries 17 to 22. The reader accepts exactly this row shape.
    for (std::size_t row = 0, k = 2; row < 6; ++row) {
        std::string text;
        for (std::size_t column = 0; column <= row; ++column, ++k) {
            if (column > 0) text += ' ';
            text += lines[k].second;
        }
        writer.write_line(text);
    }
}

void write_header(KvnWriter& writer, const NDMHeader& header) {
    // The version line is written before the header comments.
    writer.write_text("CCSDS_OEM_VERS", header.message_version);
    for (const std::string& comment : header.comments) writer.write_comment(comment);
    if (header.classification) writer.write_text("CLASSIFICATION", *header.classification);
    writer.write_text("CREATION_DATE", format_ndm_creation_date(header.creation_date));
    writer.write_text("ORIGINATOR", header.originator);
    if (header.message_id) writer.write_text("MESSAGE_ID", *header.message_id);
}

std::vector<std::string> state_rows(const std::vector<elements::CartesianState>& states, time::TimeSystem system) {
    // The acceleration choice is made once for the whole segment, so every row has the same number
    // of columns.
    const bool with_acceleration = writes_accelerations(states);
    const auto row = [&](std::size_t i) { return format_state_row(states[i], with_acceleration, system); };
    // Long segments format rows on the pool from the threshold upward; shorter ones use a plain
    // loop.
    if (states.size() >= OEM_PARALLEL_STATES) return parallel::parallel_map<std::string>(states.size(), row, 64);
    std::vector<std::string> rows;
    rows.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) rows.push_back(row(i));
    return rows;
}

// An element with no text or attributes, filled through its children.
XmlElement parent(std::string name) { return XmlElement{std::move(name), {}, {}, {}}; }

std::string epoch_text(const time::ModifiedJulianDate& epoch, std::optional<time::TimeSystem> system) {
    // Without a system, the epoch formatter's one-argument form is used.
    return system ? format_ndm_epoch(epoch, *system) : format_ndm_epoch(epoch);
}

}  // namespace

// True only when every state has an acceleration; it is vacuously true for an empty list.
bool writes_accelerations(const std::vector<elements::CartesianState>& states) {
    return std::ranges::all_of(states,
                               [](const elements::CartesianState& state) { return state.acceleration.has_value(); });
}

// Writes the epoch, position and velocity, with a missing velocity as zeros. The acceleration is
// added only when the caller asks for it and this state has one, giving 7 or 10 fields.
std::string format_state_row(const elements::CartesianState& state, bool with_acceleration,
                             std::optional<time::TimeSystem> system) {
    const auto& p = state.position;
    const auto& v = state.velocity.value_or(ZERO);
    std::string row = epoch_text(state.epoch, system);
    for (const double value : {p.x, p.y, p.z, v.x, v.y, v.z}) row.append(" ").append(format_ndm_real(value));
    if (const auto& a = state.acceleration; a && with_acceleration)
        for (const double value : {a->x, a->y, a->z}) row.append(" ").append(format_ndm_real(value));
    return row;
}

// Builds the XML counterpart of a state row, with the unit attributes km, km/s and km/s**2.
XmlElement state_vector_element(const elements::CartesianState& state, bool with_acceleration,
                                std::optional<time::TimeSystem> system) {
    const auto& p = state.position;
    const auto& v = state.velocity.value_or(ZERO);
    XmlElement element = parent("stateVector");
    element.children = {
        XmlElement::leaf("EPOCH", epoch_text(state.epoch, system)),
        XmlElement::leaf("X", format_ndm_real(p.x), "km"),
        XmlElement::leaf("Y", format_ndm_real(p.y), "km"),
        XmlElement::leaf("Z", format_ndm_real(p.z), "km"),
        XmlElement::leaf("X_DOT", format_ndm_real(v.x), "km/s"),
        XmlElement::leaf("Y_DOT", format_ndm_real(v.y), "km/s"),
        XmlElement::leaf("Z_DOT", format_ndm_real(v.z), "km/s"),
    };
    if (const auto& a = state.acceleration; a && with_acceleration) {
        element.children.push_back(XmlElement::leaf("X_DDOT", format_ndm_real(a->x), "km/s**2"));
        element.children.push_back(XmlElement::leaf("Y_DDOT", format_ndm_real(a->y), "km/s**2"));
        element.children.push_back(XmlElement::leaf("Z_DDOT", format_ndm_real(a->z), "km/s**2"));
    }
    return element;
}

std::expected<std::string, NdmError> OEM::to_kvn() const {
    KvnWriter writer;
    write_header(writer, header);
    for (const OEMSegment& segment : segments) {
        // A blank line, then each segment's metadata between META_START and META_STOP, followed by
        // its state rows.
        writer.write_blank_line();
        writer.write_line("META_START");
        for (const std::string& comment : segment.metadata.comments) writer.write_comment(comment);
        auto lines = metadata_lines(segment.metadata);
        if (!lines) return failure(lines);
        for (const auto& [keyword, text] : *lines) writer.write_text(keyword, text);
        writer.write_line("META_STOP");
        writer.write_blank_line();
        for (const std::string& row : state_rows(segment.states, segment.metadata.time_system)) writer.write_line(row);
        // The covariance block is written only when the segment has records.
        if (segment.covariance_records.empty()) continue;
        writer.write_blank_line();
        writer.write_line("COVARIANCE_START");
        for (const OEMCovarianceRecord& record : segment.covariance_records) {
            auto record_lines = oem_covariance_lines(record, segment.metadata.time_system);
            if (!record_lines) return failure(record_lines);
            write_covariance_record(writer, *record_lines);
        }
        writer.write_line("COVARIANCE_STOP");
    }
    // Finishing consumes the writer.
    return std::move(writer).finish();
}

std::expected<std::string, NdmError> OEM::to_xml() const {
    // The version travels as an attribute of the root element.
    XmlElement root{"oem", {{"id", "CCSDS_OEM_VERS"}, {"version", header.message_version}}, {}, {}};
    XmlElement head = parent("header");
    for (const std::string& comment : header.comments) head.children.push_back(XmlElement::leaf("COMMENT", comment));
    if (header.classification) head.children.push_back(XmlElement::leaf("CLASSIFICATION", *header.classification));
    head.children.push_back(XmlElement::leaf("CREATION_DATE", format_ndm_creation_date(header.creation_date)));
    head.children.push_back(XmlElement::leaf("ORIGINATOR", header.originator));
    if (header.message_id) head.children.push_back(XmlElement::leaf("MESSAGE_ID", *header.message_id));
    XmlElement body = parent("body");
    for (const OEMSegment& segment : segments) {
        XmlElement metadata = parent("metadata");
        for (const std::string& comment : segment.metadata.comments)
            metadata.children.push_back(XmlElement::leaf("COMMENT", comment));
        auto lines = metadata_lines(segment.metadata);
        if (!lines) return failure(lines);
        for (auto& [keyword, text] : *lines) metadata.children.push_back(XmlElement::leaf(std::string(keyword), text));
        XmlElement data = parent("data");
        const bool with_acceleration = writes_accelerations(segment.states);
        for (const auto& state : segment.states)
            data.children.push_back(state_vector_element(state, with_acceleration, segment.metadata.time_system));
        // Covariance records become keyword-style children here. The bare-row form is used only in
        // KVN.
        for (const OEMCovarianceRecord& record : segment.covariance_records) {
            auto record_lines = oem_covariance_lines(record, segment.metadata.time_system);
            if (!record_lines) return failure(record_lines);
            XmlElement matrix = parent("covarianceMatrix");
            for (auto& [keyword, text] : *record_lines)
                matrix.children.push_back(XmlElement::leaf(std::string(keyword), text));
            data.children.push_back(std::move(matrix));
        }
        XmlElement element = parent("segment");
        element.children = {std::move(metadata), std::move(data)};
        body.children.push_back(std::move(element));
    }
    root.children = {std::move(head), std::move(body)};
    return write_xml_document(root);
}

}  // namespace tarvelo::schemas::ccsds
