// The toolkit tests share one embedded interpreter, held for the whole run.
#include <Python.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Py_Initialize();
    const int result = RUN_ALL_TESTS();
    Py_Finalize();
    return result;
}
