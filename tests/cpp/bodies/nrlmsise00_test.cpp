// NRLMSISE-00 against the published test-driver output and against pymsis.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/atmosphere/nrlmsise00.hpp"

namespace tarvelo::bodies::nrlmsise00 {
namespace {

std::ifstream open_fixture(const std::string& name) {
    return std::ifstream(std::string(TARVELO_TEST_DATA) + "/bodies/" + name);
}

void expect_relative(double got, double want, double tolerance, const std::string& what) {
    if (std::abs(want) < 1e-30) {
        EXPECT_LT(std::abs(got), 1e-30) << what;
        return;
    }
    EXPECT_NEAR(got / want, 1.0, tolerance) << what << ": got " << got << ", want " << want;
}

TEST(Nrlmsise00, PublishedTestCases) {
    auto in = open_fixture("nrlmsise00_test_vectors.txt");
    ASSERT_TRUE(in);
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        int id;
        Input input;
        std::string ap, bar;
        int sw9;
        f >> id >> input.doy >> input.sec >> input.alt >> input.g_lat >> input.g_long >> input.lst >> input.f107a >>
            input.f107 >> ap >> sw9 >> bar;
        Switches switches;
        switches.value.fill(1);
        switches.value[0] = 0;  // the published output is in cm^-3 and g/cm^3
        switches.value[9] = sw9;
        if (ap == "AP7=100") input.ap_a.fill(100.0);
        else input.ap = std::stod(ap);
        double want[11];
        for (double& v : want) f >> v;
        const Output out = gtd7(input, switches);
        const int order[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};  // HE O N2 O2 AR RHO H N ANOM_O
        for (int k : order) {
            // Case 3's anomalous oxygen is 2.8e-42: a value of no weight; compare loosely.
            const double tol = want[k] < 1e-30 && want[k] > 0 ? 1e-2 : 2e-6;
            if (want[k] > 0 && want[k] < 1e-30) EXPECT_NEAR(out.d[static_cast<std::size_t>(k)] / want[k], 1.0, tol);
            else expect_relative(out.d[static_cast<std::size_t>(k)], want[k], tol, "case " + std::to_string(id) + " d" + std::to_string(k));
        }
        expect_relative(out.t[0], want[9], 2e-6, "case " + std::to_string(id) + " TINF");
        expect_relative(out.t[1], want[10], 2e-6, "case " + std::to_string(id) + " TALT");
        ++cases;
    }
    EXPECT_EQ(cases, 17);
}

// Random inputs with the drag switches (metric, 3-hour Ap history), total mass density with
// anomalous oxygen, against pymsis version 0 (see make_pymsis_fixture.py). pymsis runs the
// Fortran model in single precision, hence the 5e-5 tolerance.
TEST(Nrlmsise00, AgreesWithPymsisAtRandomInputs) {
    auto in = open_fixture("nrlmsise00_pymsis.txt");
    ASSERT_TRUE(in);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        Input input;
        double rho, temperature;
        f >> input.doy >> input.sec >> input.alt >> input.g_lat >> input.g_long >> input.f107a >> input.f107;
        for (double& a : input.ap_a) f >> a;
        f >> rho >> temperature;
        input.ap = input.ap_a[0];
        input.lst = input.sec / 3600.0 + input.g_long / 15.0;
        const Output out = gtd7d(input, Switches::standard());
        expect_relative(out.d[5], rho, 5e-5, "rho at row " + std::to_string(rows));
        expect_relative(out.t[1], temperature, 5e-5, "T at row " + std::to_string(rows));
        ++rows;
    }
    EXPECT_GE(rows, 50);
}

}  // namespace
}  // namespace tarvelo::bodies::nrlmsise00
