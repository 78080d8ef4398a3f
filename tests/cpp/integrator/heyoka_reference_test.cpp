#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "integrator_fixture.hpp"

namespace tarvelo::propagation {
namespace {

// One day under EGM2008 to degree and order 20 (and the Sun and Moon), against heyoka's Taylor
// integrator run on the same rotation and Sun and Moon positions (tests/data/integrator).
struct Reference {
    std::string orbit, forces;
    Eigen::Matrix<double, 6, 1> start, end;
};

std::vector<Reference> read_references() {
    std::ifstream in(test::fixture("integrator/heyoka_reference.txt"));
    std::vector<Reference> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Reference r;
        double days;
        fields >> r.orbit >> r.forces >> days;
        for (int i = 0; i < 6; ++i) fields >> r.start[i];
        for (int i = 0; i < 6; ++i) fields >> r.end[i];
        out.push_back(r);
    }
    return out;
}

struct Case {
    IntegratorType type;
    double step_size;  // s
    double limit;      // km after one day (the target is a metre; these leave room above what is reached)
};

TEST(HeyokaReference, OneDayAgreesWithTheTaylorIntegrator) {
    const auto references = read_references();
    ASSERT_EQ(references.size(), 8u);
    const auto target = test::T0.add_span({1, 0});
    for (const auto& ref : references) {
        // RK4 has no error control: its step is chosen per orbit to reach the metre.
        const double rk4_step = ref.orbit == "LEO" || ref.orbit == "MOLNIYA" ? 5.0 : 30.0;
        for (const Case c : {Case{IntegratorType::GaussJackson8, 240.0, 1e-5},
                             Case{IntegratorType::DormandPrince54, 240.0, 2e-4},
                             Case{IntegratorType::RungeKutta4, rk4_step, 2e-4}}) {
            auto s = test::gravity_settings(c.type, 20, ref.forces == "sun_moon");
            s.step_size = c.step_size;
            Integrator integrator(s);
            const auto end = integrator.get_state_at_epoch(
                target, test::teme_state(ref.start.head<3>(), ref.start.tail<3>()), {});
            ASSERT_TRUE(end) << end.error().message();
            const double miss = (test::position_of(*end) - ref.end.head<3>()).norm();
            EXPECT_LT(miss, c.limit) << ref.orbit << " " << ref.forces << " " << to_string(c.type);
        }
    }
}

}  // namespace
}  // namespace tarvelo::propagation
