#pragma once
// The small XML layer of the NDM/XML messages: a document becomes a tree of
// elements, and a tree is written back as indented text. Only elements,
// attributes, character data, comments, the processing instructions around the
// root and the five predefined entities are understood: document type
// declarations fail and nothing external is ever fetched or expanded.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schemas/ccsds/kvn_token.hpp"
#include "schemas/ccsds/ndm_error.hpp"

namespace tarvelo::schemas::ccsds {

// Elements nested deeper than this fail rather than exhaust the stack.
inline constexpr std::size_t MAX_XML_DEPTH = 256;

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // in start-tag order, unescaped
    std::string text;                                             // trimmed, unescaped
    std::vector<XmlElement> children;
    std::size_t offset = 0;  // of its "<" in the document it was read from
    std::size_t line = 0;    // 1-based line of that "<"; 0 for an element built in memory

    [[nodiscard]] static XmlElement leaf(std::string name, std::string text,
                                         std::optional<std::string> units = std::nullopt);
    [[nodiscard]] XmlElement with_text(std::string new_text) const;
    [[nodiscard]] const std::string* attribute(std::string_view attribute_name) const;
    [[nodiscard]] const XmlElement* first_child(std::string_view child_name) const;
    // COMMENT gives a Comment token, any other element a KeyValue token (keyword
    // as written, units from the first "units" attribute); line 0, the element's
    // line as its source line. The token borrows this element.
    [[nodiscard]] KvnToken to_kvn_token() const;
    // Two blanks of indentation per depth level, one element per line.
    void write(std::string& output, std::size_t depth) const;
};

[[nodiscard]] std::expected<XmlElement, NdmError> parse_xml_document(std::string_view text);
// A document: the XML declaration line and the root at depth 0. A name,
// attribute or text holding a control character fails (check_writable_text).
[[nodiscard]] std::expected<std::string, NdmError> write_xml_document(const XmlElement& root);

// The messages `name` ("oem", "omm" or "cdm") of a document, in order: the
// children of that name of a combined <ndm> root, or else the root itself.
[[nodiscard]] std::vector<const XmlElement*> ndm_messages(const XmlElement& root, std::string_view name);
// The one message of a document, or an error at the root that says how many
// `kind` messages ("OEM") a combined document holds.
[[nodiscard]] std::expected<const XmlElement*, NdmError> single_ndm_message(const XmlElement& root,
                                                                          std::string_view name,
                                                                          std::string_view kind);
// A structural fault of a message, at the offset of the element it concerns.
[[nodiscard]] NdmError xml_structure_error(const XmlElement& element, std::string_view message);

// The text after any leading byte-order marks; the message readers take it so
// that a marked file reads as an unmarked one in either encoding.
[[nodiscard]] std::string_view without_byte_order_marks(std::string_view text);
// The encoding dispatch of the message readers: true when the first character
// after any byte-order marks and white space is "<".
[[nodiscard]] bool looks_like_xml(std::string_view text);

[[nodiscard]] std::string xml_unescape(std::string_view text);
[[nodiscard]] std::string xml_escape(std::string_view text);
[[nodiscard]] const XmlElement* first_x_ddot_child(const std::vector<XmlElement>& children);

}  // namespace tarvelo::schemas::ccsds
