/*
 * Reads typed fields out of Python dictionaries and turns library errors into Python exceptions. A
 * missing required key throws a C++ PythonError with a KeyError pending. Optional readers give an
 * empty optional for None or an absent key. Wrong types or out-of-range numbers leave the
 * interpreter's own TypeError or OverflowError. value_or_raise makes an error's display text the
 * exception message, and propagation errors map to one type that derives from both ValueError and
 * RuntimeError.
 */
#include "bindings/toolkit/records.hpp"

#include <expected>

#include <gtest/gtest.h>

#include "bindings/toolkit/entry.hpp"
#include "propagation/propagation_error.hpp"
#include "time/eop_error.hpp"
#include "support.hpp"

namespace {

using namespace tarvelo::py;
using tarvelo::py::testing::error_of;
using tarvelo::py::testing::eval;
using tarvelo::py::testing::take_error;

TEST(RecordReaders, RequiredFieldMissingIsKeyErrorWithTheKeyAlone) {
    Ref record = eval("{'a': 1}");
    try {
        (void)dict_get_required(record.get(), "ob_time");
        FAIL() << "expected KeyError";
    } catch (const PythonError&) {
        PyObject *type, *value, *traceback;
        // Fetch hands over references to the pending exception, and normalizing makes value an
        // instance whose args can be read.
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        EXPECT_TRUE(PyErr_GivenExceptionMatches(type, PyExc_KeyError));
        Ref args = Ref::steal(PyObject_GetAttrString(value, "args"));
        Ref expected = eval("('ob_time',)");
        // The args are exactly ('ob_time',), the key alone with no added text.
        EXPECT_EQ(PyObject_RichCompareBool(args.get(), expected.get(), Py_EQ), 1);
        // The fetched references are owned here and must be released.
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    }
}

TEST(RecordReaders, FloatsAndTexts) {
    Ref record = eval("{'x': 3, 'y': None, 'z': '1.5', 'name': 'abc', 'code': 7, 'big': 2**2000}");
    // An int is accepted and converted to 3.0.
    EXPECT_EQ(dict_get_optional_f64(record.get(), "x"), 3.0);
    EXPECT_EQ(dict_get_optional_f64(record.get(), "y"), std::nullopt);
    // None and an absent key both give an empty optional.
    EXPECT_EQ(dict_get_optional_f64(record.get(), "absent"), std::nullopt);
    EXPECT_EQ(dict_get_required_f64(record.get(), "x"), 3.0);
    EXPECT_EQ(dict_get_optional_string(record.get(), "name"), std::optional<std::string>("abc"));
    EXPECT_EQ(dict_get_optional_string(record.get(), "y"), std::nullopt);

    // Texts are not parsed as numbers; None is not a float when required; the
    // interpreter's message names the value's type, not the key.
    EXPECT_EQ(error_of([&] { (void)dict_get_required_f64(record.get(), "z"); }).first, "TypeError");
    EXPECT_EQ(error_of([&] { (void)dict_get_required_f64(record.get(), "y"); }).first, "TypeError");
    EXPECT_EQ(error_of([&] { (void)dict_get_optional_string(record.get(), "code"); }).first, "TypeError");
    // 2**2000 is far beyond the largest double, so the conversion raises OverflowError.
    EXPECT_EQ(error_of([&] { (void)dict_get_optional_f64(record.get(), "big"); }).first, "OverflowError");
}

TEST(ErrorConversions, DisplayTextBecomesValueError) {
    const auto eop = tarvelo::eop::EopError::leap_seconds_not_loaded();
    // An EOP error becomes a ValueError carrying its display text.
    EXPECT_EQ(error_of([&] { (void)value_or_raise(std::expected<int, tarvelo::eop::EopError>(std::unexpected(eop))); }),
              (std::pair<std::string, std::string>{"ValueError", "Leap seconds data not loaded"}));
    const auto velocity = tarvelo::propagation::PropagationError::plain(
        tarvelo::propagation::PropagationErrorKind::VelocityRequired);
    // A propagation failure is the one type that the satellites and the propagator classes raise
    // for it: a ValueError, and a RuntimeError as well.
    EXPECT_EQ(
        error_of([&] {
            // An expected<void> is handled the same way, with no value to return.
            value_or_raise(std::expected<void, tarvelo::propagation::PropagationError>(std::unexpected(velocity)));
        }),
        (std::pair<std::string, std::string>{"PropagationError", "Propagation requires a velocity state"}));
    // exception_of picks the propagation failure type for a propagation error.
    EXPECT_EQ(exception_of(velocity), propagation_failure_type());
    EXPECT_EQ(PyObject_IsSubclass(propagation_failure_type(), PyExc_ValueError), 1);
    EXPECT_EQ(PyObject_IsSubclass(propagation_failure_type(), PyExc_RuntimeError), 1);
}

}  // namespace
