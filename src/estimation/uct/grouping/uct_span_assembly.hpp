#pragma once
// How pair verdicts are assembled into disjoint candidate spans. The settings are stored unchecked;
// the grouping configuration enforces their domains.
#include <cstdint>
#include <string_view>
#include <variant>

#include "common/enum_members.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

enum class UCTSpanAssemblyKind : std::uint8_t {
    Chaining = 0,
    ContradictionSplit = 1,
    FitCheckSplit = 2,
    JointFitVerify = 3,
    TimeOrderedVerify = 4,
};

[[nodiscard]] constexpr auto enum_members(UCTSpanAssemblyKind) {
    using enum UCTSpanAssemblyKind;
    return std::to_array<EnumMember<UCTSpanAssemblyKind>>({{Chaining, "Chaining"},
                                                           {ContradictionSplit, "ContradictionSplit"},
                                                           {FitCheckSplit, "FitCheckSplit"},
                                                           {JointFitVerify, "JointFitVerify"},
                                                           {TimeOrderedVerify, "TimeOrderedVerify"}});
}

struct AssembleChaining {
    bool operator==(const AssembleChaining&) const = default;
};
struct AssembleContradictionSplit {
    bool operator==(const AssembleContradictionSplit&) const = default;
};
// Contradiction-aware chaining that refuses unions whose studentized residual exceeds k_sigma.
struct AssembleFitCheckSplit {
    double k_sigma = 0.0;
    bool operator==(const AssembleFitCheckSplit&) const = default;
};
// Every accepted merge must also survive a joint batch orbit fit.
struct AssembleJointFitVerify {
    double gate_chi2 = 0.0;
    std::uint64_t max_pairs = 0;
    bool operator==(const AssembleJointFitVerify&) const = default;
};
// JointFitVerify with merge priority decaying over the gap and a same-sensor degree cap.
struct AssembleTimeOrderedVerify {
    time::TimeSpan score_decay;
    std::uint64_t max_same_sensor_degree = 0;
    double gate_chi2 = 0.0;
    std::uint64_t max_pairs = 0;
    bool operator==(const AssembleTimeOrderedVerify&) const = default;
};

struct UCTSpanAssembly {
    std::variant<AssembleChaining, AssembleContradictionSplit, AssembleFitCheckSplit, AssembleJointFitVerify,
                 AssembleTimeOrderedVerify>
        variant = AssembleContradictionSplit{};  // the evidence-selected default

    [[nodiscard]] UCTSpanAssemblyKind kind() const { return static_cast<UCTSpanAssemblyKind>(variant.index()); }
    bool operator==(const UCTSpanAssembly&) const = default;
};

[[nodiscard]] inline std::string_view to_string(const UCTSpanAssembly& assembly) { return enum_text(assembly.kind()); }

}  // namespace tarvelo::estimation
