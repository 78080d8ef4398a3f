// The OEM NDM/XML reader: the element tree is flattened into the tokens of the
// KVN reader, so one reader applies every rule to both encodings.
#include "schemas/ccsds/kvn_keyword_map.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_units.hpp"
#include "schemas/ccsds/oem.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

// The text of a state vector's child, in the standard unit of `units` (none for
// the epoch): a number stated in another unit of the same quantity is converted, any
// other stated unit refused. A text that is no number is passed on for the row
// reader to refuse.
std::expected<std::string, NdmError> state_vector_child_text(const XmlElement& vector, std::string_view name,
                                                             std::optional<std::string_view> units) {
    // first_child returns the first child with this name; a missing child is a structure error on
    // the enclosing <stateVector>.
    const XmlElement* child = vector.first_child(name);
    if (!child)
        return std::unexpected(xml_structure_error(vector, "<stateVector> missing <" + std::string(name) + ">"));
    const std::string* stated = child->attribute("units");
    // The epoch (no standard unit) and a child without a units attribute pass their text through
    // unchanged.
    if (!units || !stated) return child->text;
    // Fails when the stated unit is not one of the same quantity as the standard unit; the error
    // carries the child's XML line.
    const auto conversion = conversion_to_standard(name, *stated, *units, child->line);
    if (!conversion) return std::unexpected(conversion.error());
    // An identity conversion keeps the text exactly as written, so its digits are not reformatted.
    if (conversion->is_identity()) return child->text;
    const auto value = parse_kvn_f64(name, child->text);
    // A number is converted and rewritten in the shortest exact form; an unparsable text goes on
    // unchanged so the row reader reports it.
    return value ? format_ndm_real(conversion->apply(*value)) : child->text;
}

// Builds one KVN ephemeris line from a <stateVector>: the epoch and six components separated by
// single spaces, then three accelerations when present.
std::expected<std::string, NdmError> state_row(const XmlElement& vector) {
    struct Field {
        std::string_view name;
        std::optional<std::string_view> units;
    };
    // The order must match the column order of a KVN data line, because the row is parsed as if it
    // came from KVN.
    static constexpr Field BASE[] = {{"EPOCH", std::nullopt}, {"X", "km"},       {"Y", "km"},      {"Z", "km"},
                                     {"X_DOT", "km/s"},       {"Y_DOT", "km/s"}, {"Z_DOT", "km/s"}};
    static constexpr Field ACCELERATION[] = {{"X_DDOT", "km/s**2"}, {"Y_DDOT", "km/s**2"}, {"Z_DDOT", "km/s**2"}};
    std::string row;
    const auto append = [&](const Field& field) -> std::expected<void, NdmError> {
        auto text = state_vector_child_text(vector, field.name, field.units);
        if (!text) return std::unexpected(std::move(text.error()));
        // The separator goes only between fields, so the row has no leading space.
        if (!row.empty()) row += ' ';
        row += *text;
        return {};
    };
    for (const Field& field : BASE)
        if (auto appended = append(field); !appended) return std::unexpected(std::move(appended.error()));
    // Accelerations are added only when an X_DDOT child exists; all three are then required, so
    // X_DDOT without Y_DDOT fails.
    if (first_x_ddot_child(vector.children)) {
        for (const Field& field : ACCELERATION)
            if (auto appended = append(field); !appended) return std::unexpected(std::move(appended.error()));
    }
    return row;
}

}  // namespace

// Exactly one OEM message is expected; single_ndm_message reports any other count.
std::expected<OEM, NdmError> OEM::from_xml(std::string_view text) {
    auto root = parse_xml_document(text);
    if (!root) return std::unexpected(std::move(root.error()));
    auto message = single_ndm_message(*root, "oem", "OEM");
    if (!message) return std::unexpected(std::move(message.error()));
    return from_xml_element(**message);
}

// Stops at the first message that fails; a document with no OEM messages yields an empty vector.
std::expected<std::vector<OEM>, NdmError> OEM::all_from_xml(std::string_view text) {
    auto root = parse_xml_document(text);
    if (!root) return std::unexpected(std::move(root.error()));
    std::vector<OEM> messages;
    for (const XmlElement* message : ndm_messages(*root, "oem")) {
        auto oem = from_xml_element(*message);
        if (!oem) return std::unexpected(std::move(oem.error()));
        messages.push_back(std::move(*oem));
    }
    return messages;
}

std::expected<OEM, NdmError> OEM::from_xml_element(const XmlElement& message) {
    const std::string* version = message.attribute("version");
    if (!version)
        return std::unexpected(xml_structure_error(message, "<" + message.name + "> missing version attribute"));
    std::vector<KvnToken> tokens;
    tokens.push_back(KvnToken::key_value("CCSDS_OEM_VERS", *version, std::nullopt, 0));
    const XmlElement* header = message.first_child("header");
    if (!header) return std::unexpected(xml_structure_error(message, "OEM missing <header>"));
    for (const XmlElement& child : header->children) tokens.push_back(child.to_kvn_token());
    const XmlElement* body = message.first_child("body");
    if (!body) return std::unexpected(xml_structure_error(message, "OEM missing <body>"));
    for (const XmlElement& segment : body->children) {
        // Body children other than <segment> are skipped.
        if (segment.name != "segment") continue;
        const XmlElement* metadata = segment.first_child("metadata");
        if (!metadata) return std::unexpected(xml_structure_error(segment, "OEM segment missing <metadata>"));
        // The markers are added so that the KVN reader sees the same block structure as in a KVN
        // file.
        tokens.push_back(KvnToken::text_line("META_START", 0));
        for (const XmlElement& child : metadata->children) tokens.push_back(child.to_kvn_token());
        tokens.push_back(KvnToken::text_line("META_STOP", 0));
        const XmlElement* data = segment.first_child("data");
        // A segment without <data> contributes only its metadata; whether that is acceptable is
        // left to from_tokens.
        if (!data) continue;
        bool has_covariance = false;
        // The first pass emits state rows in document order and notes whether any covariance
        // matrix exists.
        for (const XmlElement& child : data->children) {
            if (child.name == "covarianceMatrix") has_covariance = true;
            if (child.name != "stateVector") continue;
            auto row = state_row(child);
            if (!row) return std::unexpected(std::move(row.error()));
            // The XML line is attached so that a row error points into the XML source.
            tokens.push_back(KvnToken::owned_line(std::move(*row), 0).with_source_line(child.line));
        }
        // Covariance tokens follow every state row, even if <covarianceMatrix> came first in the
        // XML; several matrices merge into one COVARIANCE block.
        if (!has_covariance) continue;
        tokens.push_back(KvnToken::text_line("COVARIANCE_START", 0));
        for (const XmlElement& matrix : data->children) {
            if (matrix.name != "covarianceMatrix") continue;
            for (const XmlElement& child : matrix.children) tokens.push_back(child.to_kvn_token());
        }
        tokens.push_back(KvnToken::text_line("COVARIANCE_STOP", 0));
    }
    return from_tokens(tokens);
}

// Byte order marks are removed first, so they do not hide a leading '<' from looks_like_xml.
std::expected<OEM, NdmError> OEM::from_str_any(std::string_view text) {
    text = without_byte_order_marks(text);
    return looks_like_xml(text) ? from_xml(text) : from_kvn(text);
}

}  // namespace tarvelo::schemas::ccsds
