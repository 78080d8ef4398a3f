#pragma once
// The one error family of the CCSDS message codecs (KVN and XML; CDM, OEM and
// OMM). Every value carries its fields; `message` gives the display text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "time/eop_error.hpp"

namespace tarvelo::schemas::ccsds {

struct NdmError {
    enum class Kind : std::uint8_t {
        Time,
        KvnSyntax,
        XmlSyntax,
        UnsupportedVersion,
        MissingField,
        InvalidValue,
        UnitMismatch,
        UnsupportedFrame,
        UnsupportedTimeSystem,
        UnsupportedCenter,
        UnsupportedTheory,
        InconsistentCovariance,
        FrameTransform,
        File,
    };
    Kind kind;
    // The fields of the kind, in the order of its constructor below; unused ones are empty.
    std::string first;
    std::string second;
    std::string third;
    std::size_t number = 0;  // KvnSyntax and UnitMismatch line, XmlSyntax byte offset
    std::string text;        // display text

    [[nodiscard]] const std::string& message() const noexcept { return text; }

    [[nodiscard]] static NdmError time(const eop::EopError& error);
    // Texts taken from the document are kept whole up to 80 bytes, else as their start and "...":
    // a long line keeps its length in `third` (", N bytes in all").
    [[nodiscard]] static NdmError kvn_syntax(std::string_view line_text, std::string_view message, std::size_t line);
    [[nodiscard]] static NdmError xml_syntax(std::string_view message, std::size_t offset);
    [[nodiscard]] static NdmError unsupported_version(std::string_view kind, std::string_view version);
    [[nodiscard]] static NdmError missing_field(std::string_view keyword, std::string_view block);
    [[nodiscard]] static NdmError invalid_value(std::string_view keyword, std::string_view value,
                                                std::string_view reason);
    // `line`: the source line of the value (KVN line or XML element), 0 when unknown.
    [[nodiscard]] static NdmError unit_mismatch(std::string_view keyword, std::string_view expected,
                                                std::string_view found, std::size_t line = 0);
    [[nodiscard]] static NdmError unsupported_frame(std::string_view text);
    // The same kind with a sentence after the text that says what to do instead.
    [[nodiscard]] static NdmError unsupported_frame(std::string_view text, std::string_view remedy);
    [[nodiscard]] static NdmError unsupported_time_system(std::string_view text);
    [[nodiscard]] static NdmError unsupported_center(std::string_view text);
    [[nodiscard]] static NdmError unsupported_theory(std::string_view text);
    [[nodiscard]] static NdmError inconsistent_covariance(std::string_view message);
    [[nodiscard]] static NdmError frame_transform(std::string_view message);
    // A message file that cannot be read as UTF-8 text, and why.
    [[nodiscard]] static NdmError unreadable_file(std::string_view path, std::string_view reason);
    // A message file that cannot be written, and why. File errors hold the path, the
    // reason and the verb ("read" or "write").
    [[nodiscard]] static NdmError unwritable_file(std::string_view path, std::string_view reason);
};

// Passes a failed step's error on: `return failure(result);` where `result` holds an error.
template <typename T>
[[nodiscard]] std::unexpected<NdmError> failure(std::expected<T, NdmError>& result) {
    return std::unexpected(std::move(result.error()));
}

}  // namespace tarvelo::schemas::ccsds
