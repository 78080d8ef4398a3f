/*
 * Wraps C++ functions into PyMethodDef rows, each with a parameter table, and calls them from
 * Python expressions evaluated against a fresh globals dictionary. The checks cover the signature
 * line placed at the head of each docstring and the conversion of arguments in order. They also
 * cover unwrapping std::expected results into values or raised exceptions, and interpreter-style
 * messages for wrong argument counts or types. A separate test shows that building an enum member
 * from a code outside its member table raises a PanicException through guard instead of reading a
 * member.
 */
#include "bindings/toolkit/entry.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>

#include "bindings/toolkit/enum_class.hpp"
#include "bindings/toolkit/module.hpp"
#include "support.hpp"

namespace {

using namespace tarvelo::py;
using tarvelo::py::testing::take_error;

struct Failure {
    std::string text;
};

std::expected<double, Failure> scaled(double x, std::optional<double> factor) {
    // A negative x yields an unexpected Failure, which the call raises as a ValueError with this
    // text.
    if (x < 0) return std::unexpected(Failure{"x must not be negative"});
    return x * factor.value_or(2.0);
}

// opt leaves factor positional with a default of None, while kw_opt makes loud keyword-only, shown
// as * in the signature.
PyMethodDef rows[] = {
    function<"scaled", scaled>({req("x"), opt("factor", "None")}, "Scales x."),
    function<"label", [](std::string name, bool loud) { return loud ? name + "!" : name; }>(
        {req("name"), kw_opt("loud", "False")}, "Labels."),
};

// Evaluates `text` with the rows bound under their names; NULL with the error set on failure.
PyObject* call(const char* text) {
    Ref globals = Ref::steal(PyDict_New());
    // Gives the evaluated expression access to the builtins through this key.
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    for (PyMethodDef& def : rows) {
        // The function is created with a null self and a null module.
        Ref fn = Ref::steal(PyCFunction_NewEx(&def, nullptr, nullptr));
        PyDict_SetItemString(globals.get(), def.ml_name, fn.get());
    }
    // Py_eval_input compiles a single expression, whose value PyEval_EvalCode returns as a new
    // reference.
    Ref code = Ref::steal(Py_CompileString(text, "<test>", Py_eval_input));
    return PyEval_EvalCode(code.get(), globals.get(), globals.get());
}

TEST(EntryTable, SignatureLineComesFromTheParameterTable) {
    // The docstring starts with the text signature, then a line of --, a blank line and the
    // description.
    EXPECT_STREQ(rows[0].ml_doc, "scaled(x, factor=None)\n--\n\nScales x.");
    EXPECT_STREQ(rows[1].ml_doc, "label(name, *, loud=False)\n--\n\nLabels.");
    // A self name passed as the third argument is placed before the table's parameters.
    EXPECT_EQ(text_signature("m", {req("a")}, "$self"), "m($self, a)");
}

TEST(EntryTable, ConvertsInOrderAndUnwrapsResults) {
    Ref half = Ref::steal(call("scaled(3, 0.5)"));
    EXPECT_EQ(PyFloat_AsDouble(half.get()), 1.5);
    Ref defaulted = Ref::steal(call("scaled(x=3)"));  // an absent optional argument is empty
    EXPECT_EQ(PyFloat_AsDouble(defaulted.get()), 6.0);
    Ref loud = Ref::steal(call("label('a', loud=True)"));
    EXPECT_EQ(std::string(PyUnicode_AsUTF8AndSize(loud.get(), nullptr)), "a!");

    struct Case {
        const char* call;
        const char* type;
        const char* message;
    };
    const Case errors[] = {
        {"scaled(-1)", "ValueError", "x must not be negative"},
        {"scaled('a', 'b')", "TypeError", "argument 'x': must be real number, not str"},
        {"scaled()", "TypeError", "scaled() missing 1 required positional argument: 'x'"},
        {"scaled(1, 2, 3)", "TypeError", "scaled() takes from 1 to 2 positional arguments but 3 were given"},
        {"label('a', True)", "TypeError", "label() takes 1 positional argument but 2 were given"},
    };
    for (const Case& c : errors) {
        // Each bad call returns NULL and leaves an exception pending for take_error to read.
        EXPECT_EQ(call(c.call), nullptr) << c.call;
        const auto [type, message] = take_error();
        EXPECT_EQ(type, c.type) << c.call;
        EXPECT_EQ(message, c.message) << c.call;
    }
}

TEST(EnumTemplate, ACodeOutsideTheTableIsAFaultNotARead) {
    static EnumSpec spec{.name = "Pair", .doc = "", .members = {{"A", "A", 0}, {"B", "B", 1}}};
    // Code 1 belongs to member B, so the member prints as B.
    Ref inside = Ref::steal(guard([] { return new_enum_member(spec, 1); }));
    ASSERT_TRUE(inside);
    Ref text = Ref::steal(PyObject_Str(inside.get()));
    EXPECT_EQ(std::string(PyUnicode_AsUTF8AndSize(text.get(), nullptr)), "B");

    // Code 2 is in no row, so guard returns NULL with a PanicException set.
    EXPECT_EQ(guard([] { return new_enum_member(spec, 2); }), nullptr);
    const auto [type, message] = take_error();
    EXPECT_EQ(type, "PanicException");
    EXPECT_EQ(message, "Pair has no member of code 2");
}

}  // namespace
