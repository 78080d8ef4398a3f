#pragma once
// How admissible-region particles are drawn from the (range, range-rate) bounds of an angles-only
// tracklet fit, with the counts of each way.
#include <cstdint>
#include <string_view>
#include <variant>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

enum class AdmissibleRegionSamplingKind : std::uint8_t { QuasiMonteCarlo = 0, Grid = 1, Adaptive = 2 };

[[nodiscard]] constexpr auto enum_members(AdmissibleRegionSamplingKind) {
    using enum AdmissibleRegionSamplingKind;
    return std::to_array<EnumMember<AdmissibleRegionSamplingKind>>(
        {{QuasiMonteCarlo, "QuasiMonteCarlo"}, {Grid, "Grid"}, {Adaptive, "Adaptive"}});
}

// A Halton sample; the count is what remains after rejection on the region's bounds.
struct SamplingQuasiMonteCarlo {
    std::uint64_t n_particles = 256;
    bool operator==(const SamplingQuasiMonteCarlo&) const = default;
};

// A rectangular grid of n_rho by n_rho_dot points restricted to the region.
struct SamplingGrid {
    std::uint64_t n_rho = 0;
    std::uint64_t n_rho_dot = 0;
    bool operator==(const SamplingGrid&) const = default;
};

// A coarse Halton sample, then a refinement sample near the region's boundary.
struct SamplingAdaptive {
    std::uint64_t coarse_particles = 0;
    std::uint64_t refinement_particles = 0;
    bool operator==(const SamplingAdaptive&) const = default;
};

struct AdmissibleRegionSampling {
    using QuasiMonteCarlo = SamplingQuasiMonteCarlo;
    using Grid = SamplingGrid;
    using Adaptive = SamplingAdaptive;

    std::variant<SamplingQuasiMonteCarlo, SamplingGrid, SamplingAdaptive>
        variant;  // 256 Halton particles, the balanced default

    [[nodiscard]] AdmissibleRegionSamplingKind kind() const {
        return static_cast<AdmissibleRegionSamplingKind>(variant.index());
    }
    bool operator==(const AdmissibleRegionSampling&) const = default;
};

[[nodiscard]] inline std::string_view to_string(const AdmissibleRegionSampling& sampling) {
    return enum_text(sampling.kind());
}

}  // namespace tarvelo::estimation
