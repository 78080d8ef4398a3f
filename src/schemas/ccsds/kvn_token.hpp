#pragma once
// KVN (keyword = value notation) text as line tokens. Tokens borrow the text
// they were made from, which must outlive them; only what had to be rebuilt (a
// keyword raised to upper case, a data row joined from XML elements) is owned.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schemas/ccsds/ndm_error.hpp"

namespace tarvelo::schemas::ccsds {

class KvnToken {
public:
    enum class Kind : std::uint8_t { Comment, KeyValue, Line };

    // `line` is the 1-based source line; 0 for a token made from an XML element.
    [[nodiscard]] static KvnToken comment(std::string_view text, std::size_t line);
    [[nodiscard]] static KvnToken key_value(std::string_view keyword, std::string_view value,
                                            std::optional<std::string_view> units, std::size_t line);
    [[nodiscard]] static KvnToken key_value_owning_keyword(std::string keyword, std::string_view value,
                                                           std::optional<std::string_view> units, std::size_t line);
    [[nodiscard]] static KvnToken text_line(std::string_view text, std::size_t line);
    [[nodiscard]] static KvnToken owned_line(std::string text, std::size_t line);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] std::size_t line() const noexcept { return line_; }
    // Comment and Line: the text. KeyValue: the value.
    [[nodiscard]] std::string_view text() const noexcept { return kind_ == Kind::KeyValue || !owns_ ? text_ : owned_; }
    [[nodiscard]] std::string_view value() const noexcept { return text_; }
    [[nodiscard]] std::string_view keyword() const noexcept { return owns_ ? std::string_view(owned_) : keyword_; }
    [[nodiscard]] std::optional<std::string_view> units() const noexcept { return units_; }
    // KeyValue: the whole value as written, brackets included ("JSPOC [km]" where
    // value() is "JSPOC" and units() "km"); texts are read whole, numbers split.
    [[nodiscard]] std::string_view whole_value() const noexcept { return whole_.empty() ? text_ : whole_; }
    // The line of the source document this token came from, for both encodings;
    // line() stays 0 for XML, as errors report it.
    [[nodiscard]] std::size_t source_line() const noexcept { return line_ != 0 ? line_ : source_line_; }
    [[nodiscard]] KvnToken with_source_line(std::size_t source_line) && {
        source_line_ = source_line;
        return std::move(*this);
    }
    // The byte offset of the XML element a token was made from; none for KVN.
    [[nodiscard]] std::optional<std::size_t> source_offset() const noexcept { return source_offset_; }
    [[nodiscard]] KvnToken with_source_offset(std::size_t offset) && {
        source_offset_ = offset;
        return std::move(*this);
    }
    [[nodiscard]] KvnToken with_whole_value(std::string_view whole) && {
        whole_ = whole;
        return std::move(*this);
    }
    [[nodiscard]] bool is_line(std::string_view marker) const noexcept {
        return kind_ == Kind::Line && text() == marker;
    }

private:
    Kind kind_ = Kind::Line;
    std::size_t line_ = 0;
    std::size_t source_line_ = 0;
    std::optional<std::size_t> source_offset_;
    std::string_view text_;
    std::string_view whole_;
    std::string_view keyword_;
    std::optional<std::string_view> units_;
    bool owns_ = false;
    std::string owned_;  // the keyword of a KeyValue, or the text of a Line, when owned
};

// The tokens of a KVN text in line order; blank lines give none but are counted.
[[nodiscard]] std::expected<std::vector<KvnToken>, NdmError> tokenize_kvn(std::string_view text);

}  // namespace tarvelo::schemas::ccsds
