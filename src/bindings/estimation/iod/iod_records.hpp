#pragma once
// What each initial-orbit-determination object holds: the observations (or states) as given,
// exactly three, and the method's settings. `solve` turns them into the core method's inputs.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "bodies/sensor/observation.hpp"
#include "elements/cartesian_state.hpp"

namespace tarvelo::py {

struct GaussIODRecord {
    std::vector<bodies::Observation> observations;
    double mu = 0.0;
    std::uint64_t max_iterations = 50;
};
struct GoodingIODRecord {
    std::vector<bodies::Observation> observations;
    double mu = 0.0;
    std::uint64_t max_iterations = 50;
};
struct DoubleRIODRecord {
    std::vector<bodies::Observation> observations;
    double mu = 0.0;
    std::uint64_t max_iterations = 50;
};
struct LaplaceIODRecord {
    std::vector<bodies::Observation> observations;
    double mu = 0.0;
};
struct MultiRevGaussIODRecord {
    std::vector<bodies::Observation> observations;
    double mu = 0.0;
    std::uint64_t max_revs = 0;
    std::uint64_t max_iterations = 50;
};
struct KarimiMortariIODRecord {
    std::vector<bodies::Observation> observations;
    std::vector<std::optional<double>> ranges;
    double mu = 0.0;
};
struct HerrickGibbsIODRecord {
    std::vector<elements::CartesianState> states;
    double mu = 0.0;
};

}  // namespace tarvelo::py
