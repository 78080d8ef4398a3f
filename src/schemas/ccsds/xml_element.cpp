/*
 * Reads and writes the small XML subset that NDM messages use. XmlCursor walks the borrowed text
 * once with a position that only moves forward. parse_xml_document skips declarations and
 * comments, parses a single root recursively and refuses anything after it; DOCTYPE, CDATA and
 * nested instructions get a named error. Element text and attribute values go through lossy_utf8
 * and then xml_unescape, and each element keeps its byte offset and line for errors and KVN
 * tokens. Writing checks the whole tree with check_writable_text before emitting indented, escaped
 * tags, and ndm_messages and single_ndm_message pick messages out of a combined <ndm> root.
 */
#include "schemas/ccsds/xml_element.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/utf8.hpp"
#include "elements/text_util.hpp"
#include "schemas/ccsds/ndm_text.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// A form feed ends a name but is not skipped as a blank, so one inside a start tag reaches
// read_attribute and fails with "expected a name".
bool ends_name(char c) { return is_blank(c) || c == '\f' || c == '/' || c == '=' || c == '>'; }

// Invalid UTF-8 sequences become U+FFFD, one per offending byte.
std::string lossy_utf8(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    // Text that is not valid as a whole is rebuilt sequence by sequence. A zero length marks a
    // byte that starts no valid sequence; it is replaced and stepped over alone, so two stray
    // bytes give two replacement characters.
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = text::utf8_sequence_length(bytes, i);
        if (length == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

// The cursor holds a view of the text, so the text must outlive it. Every error carries the byte
// offset where reading stopped.
class XmlCursor {
public:
    explicit XmlCursor(std::string_view text) : text_(text) {}

    // Consumes blanks, processing instructions (the XML declaration among them) and comments
    // before or after the root, and stops without consuming at anything else. With fewer than two
    // bytes left it returns success, leaving the caller's at_end check to judge them.
    std::expected<void, NdmError> skip_misc() {
        for (;;) {
            skip_blanks();
            if (remaining() < 2) return {};
            if (text_.substr(position_, 2) == "<?") {
                const auto end = text_.find("?>", position_ + 1);
                if (end == std::string_view::npos) return fail("unterminated processing instruction", position_);
                position_ = end + 2;
            } else if (text_.substr(position_).starts_with("<!--")) {
                if (auto skipped = skip_comment(); !skipped) return skipped;
            } else if (text_.substr(position_).starts_with("<!")) {
                return unread_markup();
            } else {
                return {};
            }
        }
    }

    // The depth check bounds recursion, so very deep nesting fails instead of exhausting the
    // stack. Offset and line are taken before the '<' is consumed, so they point at the start tag.
    std::expected<XmlElement, NdmError> parse_element(std::size_t depth) {
        if (at_end() || text_[position_] != '<') return fail("expected '<' to start an element", position_);
        if (depth >= MAX_XML_DEPTH)
            return fail(fmt::format("elements nested deeper than {} levels", MAX_XML_DEPTH), position_);
        XmlElement element;
        element.offset = position_;
        element.line = line_at(position_);
        ++position_;
        auto name = read_name();
        if (!name) return std::unexpected(name.error());
        element.name = lossy_utf8(*name);
        for (;;) {  // start tag
            if (at_end()) return fail("unexpected end of input in start tag", text_.size());
            const char c = text_[position_];
            if (is_blank(c)) {
                ++position_;
            } else if (c == '/') {
                if (position_ + 1 < text_.size() && text_[position_ + 1] == '>') {
                    position_ += 2;
                    return element;
                }
                return fail("expected '/>'", position_);
            } else if (c == '>') {
                ++position_;
                break;
            } else if (auto attribute = read_attribute(); attribute) {
                element.attributes.push_back(std::move(*attribute));
            } else {
                return std::unexpected(attribute.error());
            }
        }
        // Text runs between children are appended into one buffer, so in the mixed content
        // "a<b/>c" the parent's text is "ac"; it is trimmed once, at the end tag.
        std::string text;
        for (;;) {  // content
            // The comment test comes before the general '<!' test, so comments inside content are
            // skipped while other '<!' markup is refused.
            if (text_.substr(position_).starts_with("<!--")) {
                if (auto skipped = skip_comment(); !skipped) return std::unexpected(skipped.error());
            } else if (text_.substr(position_).starts_with("</")) {
                position_ += 2;
                auto end_name = read_name();
                if (!end_name) return std::unexpected(end_name.error());
                // The end tag is compared with the raw bytes of the start name, before lossy_utf8,
                // so names differing only in invalid bytes still count as different.
                if (*end_name != *name) {
                    return fail(fmt::format("end tag </{}> does not match <{}>", lossy_utf8(*end_name), element.name),
                                position_);
                }
                skip_blanks();
                if (at_end() || text_[position_] != '>') return fail("expected '>' to close end tag", position_);
                ++position_;
                element.text = xml_unescape(lossy_utf8(elements::detail::trim(text)));
                return element;
            } else if (at_end()) {
                return fail("unexpected end of input in element content", text_.size());
            } else if (text_.substr(position_).starts_with("<!") || text_.substr(position_).starts_with("<?")) {
                return unread_markup();
            } else if (text_[position_] == '<') {
                auto child = parse_element(depth + 1);
                if (!child) return child;
                element.children.push_back(std::move(*child));
            } else {
                // When no further '<' exists, find gives npos and min clamps it to the end. The
                // trailing text is taken, and the next pass reports the unexpected end.
                const auto next = std::min(text_.find('<', position_), text_.size());
                text.append(text_.substr(position_, next - position_));
                position_ = next;
            }
        }
    }

    [[nodiscard]] std::size_t position() const { return position_; }
    [[nodiscard]] bool at_end() const { return position_ >= text_.size(); }

private:
    // Elements start in document order, so the line count only moves forward.
    std::size_t line_at(std::size_t position) {
        line_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                                                     text_.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
        counted_ = position;
        return line_;
    }
    [[nodiscard]] std::size_t remaining() const { return text_.size() - position_; }
    void skip_blanks() {
        while (!at_end() && is_blank(text_[position_])) ++position_;
    }
    static std::unexpected<NdmError> fail(std::string_view message, std::size_t offset) {
        return std::unexpected(NdmError::xml_syntax(message, offset));
    }

    // Markup this reader does not take (a document type declaration, a CDATA section,
    // an instruction inside an element), named as found rather than misread as an element.
    [[nodiscard]] std::unexpected<NdmError> unread_markup() const {
        const std::string_view rest = text_.substr(position_);
        if (rest.starts_with("<!DOCTYPE"))
            return fail("found a document type declaration (<!DOCTYPE), which NDM/XML messages do not use",
                        position_);
        if (rest.starts_with("<![CDATA["))
            return fail("found a CDATA section (<![CDATA[), which this reader does not read; write the text "
                        "with entities (&lt; &amp;) instead",
                        position_);
        if (rest.starts_with("<?")) return fail("found a processing instruction (<?) inside an element", position_);
        return fail("found '<!' markup that is neither a comment nor a CDATA section", position_);
    }

    std::expected<void, NdmError> skip_comment() {
        // Called at "<!--"; the search for "-->" starts after the opening '<!', and the position
        // moves past the three closing characters.
        const auto end = text_.find("-->", position_ + 2);
        if (end == std::string_view::npos) return fail("unterminated comment", position_);
        position_ = end + 3;
        return {};
    }

    // Takes any bytes up to a blank, form feed, '/', '=' or '>'; no further XML name rules are
    // applied, and the view points into the original text.
    std::expected<std::string_view, NdmError> read_name() {
        const std::size_t start = position_;
        while (!at_end() && !ends_name(text_[position_])) ++position_;
        if (position_ == start) return fail("expected a name", start);
        return text_.substr(start, position_ - start);
    }

    // Reads a name, '=' with optional blanks around it, and a value quoted by ' or ". The value
    // ends at the next matching quote, so '>' may appear inside it. Duplicate names are all kept,
    // and attribute() later returns the first.
    std::expected<std::pair<std::string, std::string>, NdmError> read_attribute() {
        auto name = read_name();
        if (!name) return std::unexpected(name.error());
        skip_blanks();
        if (at_end()) return fail("expected '=' in attribute", text_.size());
        if (text_[position_] != '=') return fail("expected '=' in attribute", position_);
        ++position_;
        skip_blanks();
        if (at_end()) return fail("unterminated attribute", text_.size());
        const char quote = text_[position_];
        if (quote != '"' && quote != '\'') return fail("attribute value must be quoted", position_);
        const auto close = text_.find(quote, position_ + 1);
        if (close == std::string_view::npos) return fail("unterminated attribute value", text_.size());
        std::string value = xml_unescape(lossy_utf8(text_.substr(position_ + 1, close - position_ - 1)));
        position_ = close + 1;
        return std::pair{lossy_utf8(*name), std::move(value)};
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t counted_ = 0;
    std::size_t line_ = 1;
};

// Builds a new string from left to right, replacing non-overlapping matches; text produced by a
// replacement is never searched again in the same call.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (auto found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        out.append(text, start, found - start).append(to);
        start = found + from.size();
    }
    out.append(text, start);
    text = std::move(out);
}

}  // namespace

std::expected<XmlElement, NdmError> parse_xml_document(std::string_view text) {
    XmlCursor cursor(text);
    if (auto skipped = cursor.skip_misc(); !skipped) return std::unexpected(skipped.error());
    auto root = cursor.parse_element(0);
    if (!root) return root;
    if (auto skipped = cursor.skip_misc(); !skipped) return std::unexpected(skipped.error());
    // A document has one root: a second element or text after it would be dropped unread.
    if (!cursor.at_end())
        return std::unexpected(NdmError::xml_syntax("content after the root element", cursor.position()));
    return root;
}

std::string xml_unescape(std::string_view text) {
    std::string result(text);
    if (text.find('&') == std::string_view::npos) return result;
    replace_all(result, "&lt;", "<");
    replace_all(result, "&gt;", ">");
    replace_all(result, "&quot;", "\"");
    replace_all(result, "&apos;", "'");
    // &amp; goes last because, done first, "&amp;lt;" would become "&lt;" and then "<", instead of
    // the literal "&lt;" it encodes.
    replace_all(result, "&amp;", "&");
    return result;
}

// Both quote kinds are escaped, so the result fits an attribute quoted either way as well as
// element text. Text with none of the five characters is returned unchanged.
std::string xml_escape(std::string_view text) {
    std::string result;
    if (text.find_first_of("&<>\"'") == std::string_view::npos) return std::string(text);
    result.reserve(text.size() + 16);
    for (const char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            case '\'': result += "&apos;"; break;
            default: result += c;
        }
    }
    return result;
}

XmlElement XmlElement::leaf(std::string name, std::string text, std::optional<std::string> units) {
    XmlElement element{std::move(name), {}, std::move(text), {}};
    if (units) element.attributes.emplace_back("units", std::move(*units));
    return element;
}

XmlElement XmlElement::with_text(std::string new_text) const {
    XmlElement copy = *this;
    copy.text = std::move(new_text);
    return copy;
}

const std::string* XmlElement::attribute(std::string_view attribute_name) const {
    for (const auto& [key, value] : attributes)
        if (key == attribute_name) return &value;
    return nullptr;
}

const XmlElement* XmlElement::first_child(std::string_view child_name) const {
    for (const XmlElement& child : children)
        if (child.name == child_name) return &child;
    return nullptr;
}

// A COMMENT element becomes a comment token carrying only its line. Any other element becomes a
// key-value token named after the element, with its units attribute if present and both line and
// byte offset.
KvnToken XmlElement::to_kvn_token() const {
    if (name == "COMMENT") return KvnToken::comment(text, 0).with_source_line(line);
    const std::string* units = attribute("units");
    return KvnToken::key_value(name, text, units ? std::optional<std::string_view>(*units) : std::nullopt, 0)
        .with_source_line(line)
        .with_source_offset(offset);
}

// Children take precedence over text: an element with children writes only them, indented two
// spaces per depth. Empty text with no children gives a self-closing tag, which parse_element
// reads back as empty text.
void XmlElement::write(std::string& output, std::size_t depth) const {
    output.append(2 * depth, ' ').append("<").append(name);
    for (const auto& [key, value] : attributes) output.append(" ").append(key).append("=\"").append(xml_escape(value)).append("\"");
    if (!children.empty()) {
        output.append(">\n");
        for (const XmlElement& child : children) child.write(output, depth + 1);
        output.append(2 * depth, ' ').append("</").append(name).append(">\n");
    } else if (!text.empty()) {
        output.append(">").append(xml_escape(text)).append("</").append(name).append(">\n");
    } else {
        output.append("/>\n");
    }
}

namespace {

// Walks the whole tree before anything is written, so a failing document yields an error and no
// partial output. The element name, every attribute key and value, and the element text are all
// checked, with the element name or key passed alongside.
std::expected<void, NdmError> check_writable(const XmlElement& element) {
    if (auto checked = check_writable_text(element.name, element.name); !checked) return checked;
    for (const auto& [key, value] : element.attributes) {
        if (auto checked = check_writable_text(key, key); !checked) return checked;
        if (auto checked = check_writable_text(key, value); !checked) return checked;
    }
    if (auto checked = check_writable_text(element.name, element.text); !checked) return checked;
    for (const XmlElement& child : element.children)
        if (auto checked = check_writable(child); !checked) return checked;
    return {};
}

}  // namespace

std::expected<std::string, NdmError> write_xml_document(const XmlElement& root) {
    if (auto checked = check_writable(root); !checked) return std::unexpected(std::move(checked.error()));
    std::string output = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    root.write(output, 0);
    return output;
}

// A root other than <ndm> is taken as the one message, whatever its name. Under <ndm>, only
// children with the given name are kept, in document order.
std::vector<const XmlElement*> ndm_messages(const XmlElement& root, std::string_view name) {
    if (root.name != "ndm") return {&root};
    std::vector<const XmlElement*> messages;
    for (const XmlElement& child : root.children)
        if (child.name == name) messages.push_back(&child);
    return messages;
}

// Exactly one match is required. None or several give an error at the root's offset, and the
// several case states how many were found.
std::expected<const XmlElement*, NdmError> single_ndm_message(const XmlElement& root, std::string_view name,
                                                              std::string_view kind) {
    const auto messages = ndm_messages(root, name);
    if (messages.size() == 1) return messages.front();
    if (messages.empty())
        return std::unexpected(xml_structure_error(root, fmt::format("<ndm> holds no <{}> message", name)));
    return std::unexpected(xml_structure_error(
        root, fmt::format("<ndm> holds {} {} messages; read a combined document as a list of messages",
                          messages.size(), kind)));
}

NdmError xml_structure_error(const XmlElement& element, std::string_view message) {
    return NdmError::xml_syntax(message, element.offset);
}

// Strips every leading byte order mark, however many are repeated.
std::string_view without_byte_order_marks(std::string_view text) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    while (text.starts_with(BOM)) text.remove_prefix(BOM.size());
    return text;
}

// Leading blanks and byte order marks are passed over, so only the first significant character
// decides.
bool looks_like_xml(std::string_view text) {
    return elements::detail::trim(without_byte_order_marks(text)).starts_with('<');
}

const XmlElement* first_x_ddot_child(const std::vector<XmlElement>& children) {
    for (const XmlElement& child : children)
        if (child.name == "X_DDOT") return &child;
    return nullptr;
}

}  // namespace tarvelo::schemas::ccsds
