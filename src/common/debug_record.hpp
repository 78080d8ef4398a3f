#pragma once
// The debug text of a record: "Type { field: value, other: value }", the form epochs and
// observations take inside messages and reprs and the last key of a total order over records.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/float_text.hpp"
#include "common/quoted_text.hpp"

namespace tarvelo::text {

[[nodiscard]] inline std::string debug_value(double value) { return debug(value); }
[[nodiscard]] inline std::string debug_value(bool value) { return value ? "true" : "false"; }
[[nodiscard]] inline std::string debug_value(const std::string& value) { return text::quoted(value); }

// A value already in debug form goes through unchanged; an optional reads Some(value) or None.
template <typename T, typename Show>
[[nodiscard]] std::string debug_optional(const std::optional<T>& value, Show&& show) {
    return value ? "Some(" + show(*value) + ")" : std::string("None");
}
template <typename T>
[[nodiscard]] std::string debug_optional(const std::optional<T>& value) {
    return debug_optional(value, [](const T& v) { return debug_value(v); });
}

class DebugRecord {
public:
    explicit DebugRecord(std::string_view type) : text_(type) { text_ += " {"; }

    DebugRecord& field(std::string_view name, std::string_view value) {
        text_ += first_ ? " " : ", ";
        first_ = false;
        text_.append(name).append(": ").append(value);
        return *this;
    }

    // Closes the record and hands its text over; the builder is spent afterwards.
    [[nodiscard]] std::string finish() {
        text_ += first_ ? "}" : " }";
        return std::move(text_);
    }

private:
    std::string text_;
    bool first_ = true;
};

}  // namespace tarvelo::text
