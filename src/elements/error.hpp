#pragma once
// The error of the element and state computations: one plain sentence.
#include <string>
#include <utility>

namespace tarvelo::elements {

struct ElementsError {
    std::string text;

    explicit ElementsError(std::string t) : text(std::move(t)) {}
    [[nodiscard]] const std::string& message() const noexcept { return text; }
    friend bool operator==(const ElementsError&, const ElementsError&) = default;
};

}  // namespace tarvelo::elements
