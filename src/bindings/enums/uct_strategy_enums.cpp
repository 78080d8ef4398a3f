// UCTExpansionMethod and AdmissibleRegionSampling: UCT pipeline strategies whose members carry numbers.
#include "bindings/enums/data_enum.hpp"
#include "bindings/enums/enums.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using estimation::AdmissibleRegionSampling;
using estimation::UCTExpansionMethod;

namespace TARVELO_FILE_LOCAL {

// Builds the text from a copy of the wrapped value. Any value that is not MahalanobisGate is read
// as ARRespawn through std::get, so the variant is assumed to hold exactly these two alternatives;
// a third alternative would need its own branch here.
PyObject* expansion_repr(PyObject* self) {
    return guard([&] {
        const auto method = copy_of<UCTExpansionMethod>(self);
        // The repr mirrors the class-method call that would rebuild the value, so it can be pasted
        // back into Python. The floating-point field goes through text::plain rather than raw fmt
        // formatting.
        if (const auto* gate = std::get_if<UCTExpansionMethod::MahalanobisGate>(&method.variant))
            return to_py(
                fmt::format("UCTExpansionMethod.mahalanobis_gate(gate_chi2={})", text::plain(gate->gate_chi2)));
        // std::get here rather than get_if: reaching this line means the first check failed.
        const auto& respawn = std::get<UCTExpansionMethod::ARRespawn>(method.variant);
        return to_py(fmt::format("UCTExpansionMethod.ar_respawn(gate_chi2={}, position_sigma={}, velocity_sigma={})",
                                 text::plain(respawn.gate_chi2), text::plain(respawn.position_sigma),
                                 text::plain(respawn.velocity_sigma)));
    });
}

// The sampling repr dispatches with std::visit and if constexpr instead of a chain of get_if
// calls. The final else takes whatever alternative is left and reads coarse_particles and
// refinement_particles, so a fourth alternative without those fields stops compiling rather than
// printing the wrong text.
PyObject* sampling_repr(PyObject* self) {
    return guard([&] {
        const auto sampling = copy_of<AdmissibleRegionSampling>(self);
        return to_py(std::visit(
            [](const auto& v) -> std::string {
                using V = std::decay_t<decltype(v)>;
                // The particle and grid counts are integers, so fmt prints them directly, with no
                // text::plain step as the floating-point fields need.
                if constexpr (std::is_same_v<V, AdmissibleRegionSampling::QuasiMonteCarlo>)
                    return fmt::format("AdmissibleRegionSampling.quasi_monte_carlo(n_particles={})", v.n_particles);
                else if constexpr (std::is_same_v<V, AdmissibleRegionSampling::Grid>)
                    return fmt::format("AdmissibleRegionSampling.grid(n_rho={}, n_rho_dot={})", v.n_rho, v.n_rho_dot);
                else
                    return fmt::format(
                        "AdmissibleRegionSampling.adaptive(coarse_particles={}, refinement_particles={})",
                        v.coarse_particles, v.refinement_particles);
            },
            sampling.variant));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Registers the type name, docstring and repr, then one class method per alternative, a default
// factory and the variant-name accessor. The factories store their arguments as given; the ranges
// in the docstrings are not checked at this layer.
PyTypeObject* ClassBinding<UCTExpansionMethod>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using M = UCTExpansionMethod;
    return data_enum_builder<M>(
               "UCTExpansionMethod",
               "Strategy for the expansion loop that gates unassigned observations against each refined\n"
               "candidate.\n\n"
               "Attributes:\n"
               "    MahalanobisGate: propagate each refined candidate to every unassigned observation's epoch,\n"
               "        gate by chi-squared, fold survivors in, re-refine and iterate.\n"
               "    ARRespawn: when the Mahalanobis pass stalls, regenerate an admissible-region cloud around\n"
               "        the candidate and re-run correlation against orphan tracklets.",
               &expansion_repr)
        .def(class_method<"mahalanobis_gate",
                          [](PyObject*, double gate_chi2) { return M{M::MahalanobisGate{gate_chi2}}; }>(
            {req("gate_chi2")},
            "Gate by chi-squared; gate_chi2 [dimensionless; > 0], typically 9.0 (3-sigma); smaller is more "
            "conservative."))
        .def(class_method<"ar_respawn",
                          [](PyObject*, double gate_chi2, double position_sigma, double velocity_sigma) {
                              // The alternative is built positionally, so the order of gate_chi2,
                              // position_sigma and velocity_sigma must match both the req list
                              // below and the field order the repr reads.
                              return M{M::ARRespawn{gate_chi2, position_sigma, velocity_sigma}};
                          }>(
            {req("gate_chi2"), req("position_sigma"), req("velocity_sigma")},
            "Respawn an admissible region when the gate stalls; gate_chi2 [dimensionless; > 0], position_sigma "
            "[km; > 0], velocity_sigma [km/s; > 0]."))
        .def(class_method<"default", [](PyObject*) { return M{}; }>({}, "Returns the balanced default."))
        .def(get_name_entry<M>("Returns the variant name."))
        .build();
}

// Same pattern as UCTExpansionMethod: one class method per sampling alternative plus default and
// name. Counts arrive as std::uint64_t, so a negative Python integer cannot become a count here.
PyTypeObject* ClassBinding<AdmissibleRegionSampling>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = AdmissibleRegionSampling;
    return data_enum_builder<S>(
               "AdmissibleRegionSampling",
               "Strategy for sampling admissible-region particles from the (rho, rho-dot) bounds of an\n"
               "angles-only tracklet fit.\n\n"
               "Attributes:\n"
               "    QuasiMonteCarlo: a Halton sample of n_particles points in the physical admissible region.\n"
               "    Grid: a rectangular grid of n_rho by n_rho_dot points restricted to the region.\n"
               "    Adaptive: a coarse Halton sample, then a refinement sample near the region's boundary.",
               &sampling_repr)
        .def(class_method<"quasi_monte_carlo",
                          [](PyObject*, std::uint64_t n_particles) { return S{S::QuasiMonteCarlo{n_particles}}; }>(
            {req("n_particles")},
            "Halton-sequence quasi-Monte-Carlo sample of n_particles [count; > 0] points in the (rho, rho-dot) "
            "plane, restricted to the physical admissible region; the count is the number retained after "
            "rejection filtering on the region's bounds."))
        .def(class_method<"grid", [](PyObject*, std::uint64_t n_rho,
                                     std::uint64_t n_rho_dot) { return S{S::Grid{n_rho, n_rho_dot}}; }>(
            {req("n_rho"), req("n_rho_dot")},
            "Rectangular grid of n_rho x n_rho_dot [count; > 0] points in the (rho, rho-dot) plane, restricted to "
            "the physical admissible region."))
        .def(class_method<"adaptive", [](PyObject*, std::uint64_t coarse,
                                         std::uint64_t refinement) { return S{S::Adaptive{coarse, refinement}}; }>(
            {req("coarse_particles"), req("refinement_particles")},
            "Two stages: an initial coarse Halton sample of coarse_particles [count; > 0], then a refinement "
            "sample of refinement_particles [count; >= 0] near the admissible-region boundary."))
        .def(class_method<"default", [](PyObject*) { return S{}; }>({}, "Returns the balanced default."))
        .def(get_name_entry<S>("Returns the variant name."))
        .build();
}

}  // namespace tarvelo::py
