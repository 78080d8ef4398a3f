#pragma once
// The enumeration template: one table per class (members in code order, their
// texts and values, and switches for the comparison, hash and repr forms)
// builds a class of tarvelo.enums whose members are class attributes.
#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/toolkit/convert.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/guard.hpp"
#include "common/enum_members.hpp"

namespace tarvelo::py {

enum class CompareForm {
    FalseOrder,        // == / != by value; orderings are False
    RefusedOrder,      // == / != by value; orderings raise TypeError
    EqualityOnly,      // == by value; != negates the interpreter's ==; orderings NotImplemented
    EqualityTypeTest,  // == / != by value; orderings NotImplemented
    Ordered,           // full ordering by code
    None,              // identity only
};

enum class HashForm { Unhashable, Code, NameFnv1a, Identity };

struct EnumMember {
    std::string_view attribute;  // class attribute name; empty for values that methods build (enumerations with data)
    std::string_view text;       // get_name / str text
    long value;                  // get_value result
};

// The member table of a core enumeration, read from its one list (common/enum_members.hpp);
// get_value gives `value(member)`, or the code without it.
template <typename E>
std::vector<EnumMember> member_table(long (*value)(E) = nullptr) {
    std::vector<EnumMember> out;
    for (const auto& m : members_of<E>())
        out.push_back({m.name, m.text, value ? value(m.value) : static_cast<long>(m.value)});
    return out;
}

struct EnumSpec {
    const char* name;  // class name, e.g. "TimeSystem"
    const char* doc;
    std::vector<EnumMember> members;      // in code order; a code outside the table is a binding fault
    const char* get_name_doc = nullptr;   // NULL: the class has no get_name
    const char* get_value_doc = nullptr;  // NULL: the class has no get_value
    CompareForm compare = CompareForm::FalseOrder;
    HashForm hash = HashForm::Unhashable;
    bool has_str = true;       // false: str() falls back to repr
    bool dotted_repr = false;  // "Class.Member" instead of "Class('text')"
    std::vector<PyMethodDef> extra_methods = {};  // rows of the entry table
    std::vector<PyGetSetDef> properties = {};     // read-only properties
    PyTypeObject* type = nullptr;  // filled on creation
};

struct EnumObject {
    PyObject_HEAD
    std::uint8_t code;
};

// Creates the class and its member attributes (once).
PyTypeObject* build_enum(EnumSpec& spec);

// A new member instance of the class.
PyObject* new_enum_member(EnumSpec& spec, std::uint8_t code);

// Reads the code of an instance of exactly that class; otherwise TypeError
// "'<type>' object cannot be cast as '<Class>'" (rewrapped by the parser
// with the parameter name).
std::uint8_t enum_code(EnumSpec& spec, PyObject* object);

// Specialise for each core enumeration: `static EnumSpec& spec();`.
template <typename E>
struct EnumBinding;

template <typename E>
struct Converter<E, std::void_t<decltype(EnumBinding<E>::spec)>> {
    static E from(PyObject* object) { return static_cast<E>(enum_code(EnumBinding<E>::spec(), object)); }
    static PyObject* to(E value) {
        return new_enum_member(EnumBinding<E>::spec(), static_cast<std::uint8_t>(value));
    }
};

template <typename E>
PyTypeObject* enum_type() {
    EnumSpec& spec = EnumBinding<E>::spec();
    return spec.type ? spec.type : build_enum(spec);
}

}  // namespace tarvelo::py
