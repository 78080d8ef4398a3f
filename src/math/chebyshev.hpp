#pragma once
// Least-squares fits and Clenshaw evaluation of Chebyshev series of the first kind.
// Abscissae are expected in [−1, 1]; nothing here rescales them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tarvelo::math {

class ChebyshevFitError {
public:
    struct LengthMismatch { std::uint64_t abscissae, ordinates; };
    struct TooFewSamples { std::uint64_t degree, samples; };
    struct RankDeficient { std::uint64_t degree, rank; };
    using Kind = std::variant<LengthMismatch, TooFewSamples, RankDeficient>;

    explicit ChebyshevFitError(Kind kind) : kind_(kind) {}
    [[nodiscard]] const Kind& kind() const { return kind_; }
    // The display text.
    [[nodiscard]] std::string message() const;

private:
    Kind kind_;
};

// Coefficients c0..c_degree (c0 not halved) of the fit of ys against xs.
[[nodiscard]] std::expected<std::vector<double>, ChebyshevFitError> fit_chebyshev(
    std::span<const double> xs, std::span<const double> ys, std::uint64_t degree);

// One fit per column, all from one decomposition; result[c] equals fit_chebyshev of column c.
// Every column length is checked before the sample count.
[[nodiscard]] std::expected<std::vector<std::vector<double>>, ChebyshevFitError> fit_chebyshev_multi(
    std::span<const double> xs, std::span<const std::vector<double>> columns, std::uint64_t degree);

// Σ cⱼ Tⱼ(x) by the Clenshaw recurrence; 0 for no coefficients.
[[nodiscard]] double eval_chebyshev(std::span<const double> coefficients, double x);

}  // namespace tarvelo::math
