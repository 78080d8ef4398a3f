// The toolkit tests share one embedded interpreter, held for the whole run.
#include <Python.h>

#include <gtest/gtest.h>

// Read by LeakSanitizer in the sanitizer build (ignored otherwise): the
// interpreter keeps interned and static objects past Py_Finalize by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:^Py\nleak:^_Py\n"; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Py_Initialize();
    const int result = RUN_ALL_TESTS();
    Py_Finalize();
    return result;
}
