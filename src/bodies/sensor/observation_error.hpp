#pragma once
// The error of the sensor and observation computations: one plain sentence that the bindings
// raise as ValueError.
#include <string>
#include <utility>

namespace tarvelo::bodies {

struct ObservationError {
    std::string text;

    explicit ObservationError(std::string t) : text(std::move(t)) {}
    [[nodiscard]] const std::string& message() const noexcept { return text; }
    friend bool operator==(const ObservationError&, const ObservationError&) = default;
};

}  // namespace tarvelo::bodies
