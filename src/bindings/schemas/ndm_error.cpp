#include "bindings/schemas/ndm_error.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "common/quoted_text.hpp"

namespace tarvelo::py {

using schemas::ccsds::NdmError;

std::string ccsds_error_text(const NdmError& e) {
    using K = NdmError::Kind;
    const auto quoted = [](std::string_view value) { return text::quoted(value); };
    switch (e.kind) {
        case K::KvnSyntax:
            return fmt::format("KVN syntax error on line {}: {} (line: {})", e.number, e.second, quoted(e.first));
        case K::UnsupportedVersion: return fmt::format("unsupported {} version {}", e.first, quoted(e.second));
        case K::MissingField: return fmt::format("missing required field {} in {} block", quoted(e.first), e.second);
        case K::InvalidValue: return fmt::format("invalid value {} for {}: {}", quoted(e.second), e.first, e.third);
        case K::UnitMismatch:
            return fmt::format("unit mismatch for {}: expected {}, found {}", e.first, quoted(e.second), quoted(e.third));
        case K::UnsupportedFrame: return fmt::format("unsupported reference frame {}", quoted(e.first));
        case K::UnsupportedTimeSystem: return fmt::format("unsupported time system {}", quoted(e.first));
        case K::UnsupportedCenter:
            return fmt::format("unsupported center of motion {} (only EARTH is supported)", quoted(e.first));
        case K::UnsupportedTheory:
            return fmt::format("unsupported mean-element theory {} (expected SGP4 or SGP4-XP)", quoted(e.first));
        default: return e.text;  // Time, XmlSyntax, InconsistentCovariance, FrameTransform
    }
}

void ccsds_error_to_pyerr(const NdmError& error) { raise(PyExc_ValueError, ccsds_error_text(error)); }

namespace {

bool valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        std::uint32_t cp = length == 1 ? c : c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::expected<std::string, NdmError> read_message_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(NdmError::frame_transform(fmt::format("{}: {}", path.string(), std::strerror(errno))));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::unexpected(NdmError::frame_transform(fmt::format("{}: read failed", path.string())));
    std::string bytes = std::move(text).str();
    if (!valid_utf8(bytes))
        return std::unexpected(NdmError::frame_transform(fmt::format("{}: stream did not contain valid UTF-8", path.string())));
    return bytes;
}

}  // namespace tarvelo::py
