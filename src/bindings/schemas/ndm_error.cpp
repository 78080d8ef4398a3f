/*
 * Turns a codec NdmError into the text of a Python ValueError and builds two helpers on it.
 * ccsds_error_text picks a template by error kind and quotes the values the message carried, and
 * ccsds_error_to_pyerr raises that text. require_modelled_frame reports a frame without a model
 * through the same raise. read_message_file returns a File error instead of raising, so a caller
 * can run it with the GIL released, as OEM.from_file does, and raise only afterwards.
 */
#include "bindings/schemas/ndm_error.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "common/quoted_text.hpp"
#include "common/regular_file.hpp"
#include "common/utf8.hpp"

namespace tarvelo::py {

using schemas::ccsds::NdmError;

// The kinds listed here build their text from the first, second, third and number slots, and each
// kind gives those slots a different meaning. Every other kind uses the error's own text as given.
std::string ccsds_error_text(const NdmError& e) {
    using K = NdmError::Kind;
    // Wraps text::quoted so it can be used on any of the string slots below.
    const auto quoted = [](std::string_view value) { return text::quoted(value); };
    switch (e.kind) {
        case K::KvnSyntax:
            return fmt::format("KVN syntax error on line {}: {} (line: {}{})", e.number, e.second, quoted(e.first),
                               e.third);
        case K::UnsupportedVersion: return fmt::format("unsupported {} version {}", e.first, quoted(e.second));
        case K::MissingField: return fmt::format("missing required field {} in {} block", quoted(e.first), e.second);
        case K::InvalidValue: return fmt::format("invalid value {} for {}: {}", quoted(e.second), e.first, e.third);
        case K::UnitMismatch:
            return fmt::format("unit mismatch for {}: expected {}, found {}{}", e.first, quoted(e.second),
                               quoted(e.third), e.number == 0 ? std::string() : fmt::format(" on line {}", e.number));
        case K::UnsupportedFrame:
            // The reason in second is optional. When it is empty, the text ends after the quoted
            // frame name, with no trailing colon.
            return fmt::format("unsupported reference frame {}{}{}", quoted(e.first), e.second.empty() ? "" : ": ",
                               e.second);
        case K::UnsupportedTimeSystem: return fmt::format("unsupported time system {}", quoted(e.first));
        case K::UnsupportedCenter:
            return fmt::format("unsupported center of motion {} (only EARTH is supported)", quoted(e.first));
        case K::UnsupportedTheory:
            return fmt::format("unsupported mean-element theory {} (expected SGP4 or SGP4-XP)", quoted(e.first));
        // The slots are used out of order here: third fills the verb, first the quoted path and
        // second the reason.
        case K::File: return fmt::format("cannot {} {}: {}", e.third, quoted(e.first), e.second);
        default: return e.text;  // Time, XmlSyntax, InconsistentCovariance, FrameTransform
    }
}

void ccsds_error_to_pyerr(const NdmError& error) { raise(PyExc_ValueError, ccsds_error_text(error)); }

void require_modelled_frame(bool modelled, std::string_view frame_name) {
    // ccsds_error_to_pyerr is [[noreturn]], so when modelled is false this call never returns.
    if (!modelled) ccsds_error_to_pyerr(NdmError::unsupported_frame(frame_name));
}

std::expected<std::string, NdmError> read_message_file(std::string_view path) {
    // 1 GiB holds an ephemeris of some ten million states, far beyond any message.
    constexpr std::uintmax_t max_bytes = std::uintmax_t{1} << 30;
    auto bytes = files::read_regular_file(path, max_bytes);
    if (!bytes) return std::unexpected(NdmError::unreadable_file(path, bytes.error()));
    // The check runs before any parser sees the bytes. Invalid UTF-8 then becomes a File error
    // that names the path, rather than a parse error.
    if (!text::is_valid_utf8(*bytes))
        return std::unexpected(NdmError::unreadable_file(path, "the file is not valid UTF-8"));
    return std::move(*bytes);
}

}  // namespace tarvelo::py
