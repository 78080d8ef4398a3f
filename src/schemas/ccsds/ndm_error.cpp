/*
 * Builds the NdmError for each failure of message reading and writing. Every error has a kind, a
 * formatted message, up to three stored text fields, and a number that is a line or a byte offset.
 * All constructors go through make, whose unused fields default to empty and 0. Text taken from a
 * document is first cut by excerpt, so an error stays short however large the input is.
 */
#include "schemas/ccsds/ndm_error.hpp"

#include <fmt/format.h>

#include "common/regular_file.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

NdmError make(NdmError::Kind kind, std::string text, std::string_view first = {}, std::string_view second = {},
              std::string_view third = {}, std::size_t number = 0) {
    // The message text is passed last, after the three fields and the number.
    return {kind, std::string(first), std::string(second), std::string(third), number, std::move(text)};
}

// A document's text quoted in an error: whole up to `limit` bytes, else its first bytes (cut
// before a UTF-8 continuation byte) and "...", so that a one-line file of any size gives a
// message of a few hundred characters and no copy of the file.
constexpr std::size_t EXCERPT_BYTES = 80;
std::string excerpt(std::string_view text, std::size_t limit = EXCERPT_BYTES) {
    // A text within the limit is returned whole, with no "...".
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

}  // namespace

// The EOP error text serves as both the message and the first field.
NdmError NdmError::time(const eop::EopError& error) { return make(Kind::Time, error.text, error.text); }

NdmError NdmError::kvn_syntax(std::string_view line_text, std::string_view message, std::size_t line) {
    // A long line is shown by its start, with its length after the quote.
    const std::string shown = excerpt(line_text);
    const std::string length =
        shown.size() == line_text.size() ? std::string() : fmt::format(", {} bytes in all", line_text.size());
    return make(Kind::KvnSyntax,
                fmt::format("KVN syntax error on line {}: {} (line: {}{})", line, message, shown, length), shown,
                message, length, line);
}

NdmError NdmError::xml_syntax(std::string_view message, std::size_t offset) {
    // The reader's messages are short, but some quote a name from the document.
    const std::string shown = excerpt(message, 4 * EXCERPT_BYTES);
    return make(Kind::XmlSyntax, fmt::format("XML syntax error at offset {}: {}", offset, shown), shown, {}, {},
                offset);
}

NdmError NdmError::unsupported_version(std::string_view kind, std::string_view version) {
    // Only the version is cut; the kind is stored whole.
    const std::string shown = excerpt(version);
    return make(Kind::UnsupportedVersion, fmt::format("unsupported {} version {}", kind, shown), kind, shown);
}

NdmError NdmError::missing_field(std::string_view keyword, std::string_view block) {
    // Neither the keyword nor the block name is cut.
    return make(Kind::MissingField, fmt::format("missing required field {} in {} block", keyword, block), keyword,
                block);
}

NdmError NdmError::invalid_value(std::string_view keyword, std::string_view value, std::string_view reason) {
    // The keyword and the value are both cut; the reason is not.
    const std::string key = excerpt(keyword), shown = excerpt(value);
    return make(Kind::InvalidValue, fmt::format("invalid value {} for {}: {}", shown, key, reason), key, shown,
                reason);
}

NdmError NdmError::unit_mismatch(std::string_view keyword, std::string_view expected, std::string_view found,
                                 std::size_t line) {
    const std::string key = excerpt(keyword), shown = excerpt(found);
    return make(Kind::UnitMismatch,
                fmt::format("unit mismatch for {}: expected {}, found {}{}", key, expected, shown,
                            line == 0 ? std::string() : fmt::format(" on line {}", line)),
                key, expected, shown, line);
}

NdmError NdmError::unsupported_frame(std::string_view whole) {
    const std::string text = excerpt(whole);
    return make(Kind::UnsupportedFrame, fmt::format("unsupported reference frame {}", text), text);
}

NdmError NdmError::unsupported_frame(std::string_view whole, std::string_view remedy) {
    const std::string text = excerpt(whole);
    // The remedy is stored whole, as the second field.
    return make(Kind::UnsupportedFrame, fmt::format("unsupported reference frame {}: {}", text, remedy), text, remedy);
}

NdmError NdmError::unsupported_time_system(std::string_view whole) {
    const std::string text = excerpt(whole);
    return make(Kind::UnsupportedTimeSystem, fmt::format("unsupported time system {}", text), text);
}

NdmError NdmError::unsupported_center(std::string_view whole) {
    const std::string text = excerpt(whole);
    return make(Kind::UnsupportedCenter,
                fmt::format("unsupported center of motion {} (only EARTH is supported)", text), text);
}

NdmError NdmError::unsupported_theory(std::string_view whole) {
    const std::string text = excerpt(whole);
    return make(Kind::UnsupportedTheory,
                fmt::format("unsupported mean-element theory {} (expected SGP4 or SGP4-XP)", text), text);
}

NdmError NdmError::inconsistent_covariance(std::string_view message) {
    // The covariance library's message is stored without cutting.
    return make(Kind::InconsistentCovariance, fmt::format("inconsistent covariance: {}", message), message);
}

NdmError NdmError::frame_transform(std::string_view message) {
    return make(Kind::FrameTransform, fmt::format("frame transform failed: {}", message), message);
}

NdmError NdmError::unreadable_file(std::string_view path, std::string_view reason) {
    // The message shows the path through files::shown_path, while the field keeps the raw path.
    // The third field, "read" or "write", is what separates the two File errors.
    return make(Kind::File, fmt::format("cannot read {}: {}", files::shown_path(path), reason), path, reason, "read");
}

NdmError NdmError::unwritable_file(std::string_view path, std::string_view reason) {
    return make(Kind::File, fmt::format("cannot write {}: {}", files::shown_path(path), reason), path, reason, "write");
}

}  // namespace tarvelo::schemas::ccsds
