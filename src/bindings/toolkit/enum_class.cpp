/*
 * Builds Python enumeration classes at run time from an EnumSpec table. build_enum fills the
 * method, getset and slot tables, keeps them for the process, creates the type with
 * PyType_FromSpec, records the type and its spec in a registry, and sets one class attribute for
 * each named member. An instance holds only a one-byte code. Every slot function finds the spec
 * through the registry by the instance's exact type and indexes the member table by that code.
 * new_enum_member and enum_code call build_enum first, so a class is created on its first use.
 */
#include "bindings/toolkit/enum_class.hpp"

#include <fmt/format.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo::py {
namespace {

// Each type keeps a pointer to its spec in a side table keyed by the type.
std::vector<std::pair<PyTypeObject*, EnumSpec*>>& registry() {
    // A function-local static, so the table exists before the first build_enum call whatever the
    // order of static initialisation.
    static std::vector<std::pair<PyTypeObject*, EnumSpec*>> table;
    return table;
}

// Matches the exact type, with a linear scan over every class built so far.
EnumSpec& spec_of(PyObject* self) {
    for (auto& [type, spec] : registry())
        if (type == Py_TYPE(self)) return *spec;
    throw std::logic_error("enumeration type without a spec");
}

// Reads the code without checking the type; richcompare reads `other` only after confirming it has
// the same class.
std::uint8_t code_of(PyObject* self) { return reinterpret_cast<EnumObject*>(self)->code; }

PyObject* member_text(PyObject* self) {
    const EnumSpec& spec = spec_of(self);
    return to_py(std::string(spec.members[code_of(self)].text));
}

PyObject* get_name(PyObject* self, PyObject*) {
    return guard([&] { return member_text(self); });
}

PyObject* get_value(PyObject* self, PyObject*) {
    return guard([&] {
        return check(PyLong_FromLong(spec_of(self).members[code_of(self)].value));
    });
}

PyObject* str(PyObject* self) {
    return guard([&] { return member_text(self); });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const EnumSpec& spec = spec_of(self);
        const EnumMember& member = spec.members[code_of(self)];
        if (spec.dotted_repr) return to_py(fmt::format("{}.{}", spec.name, member.attribute));
        return to_py(fmt::format("{}('{}')", spec.name, member.text));
    });
}

// Python calls this for both operands, so `other` may be of any type.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    return guard([&]() -> PyObject* {
        const EnumSpec& spec = spec_of(self);
        const bool same_class = Py_TYPE(other) == Py_TYPE(self);
        // Here != is defined as the negation of the interpreter's ==, so it agrees with whatever
        // == does against other types; a failed == (-1) propagates as the pending Python error.
        if (spec.compare == CompareForm::EqualityOnly && op == Py_NE) {
            const int equal = PyObject_RichCompareBool(self, other, Py_EQ);
            if (equal < 0) throw PythonError{};
            return Py_NewRef(equal ? Py_False : Py_True);
        }
        // Returning NotImplemented lets the interpreter try the other operand's reflected
        // comparison.
        if (!same_class) Py_RETURN_NOTIMPLEMENTED;
        const int a = code_of(self), b = code_of(other);
        switch (op) {
            case Py_EQ: return Py_NewRef(a == b ? Py_True : Py_False);
            case Py_NE: return Py_NewRef(a != b ? Py_True : Py_False);
            default: break;
        }
        // Orderings only. EqualityOnly and EqualityTypeTest reach the default branch and return
        // NotImplemented; for example, with Ordered, codes 1 and 3 under Py_LT give True.
        switch (spec.compare) {
            case CompareForm::FalseOrder: return Py_NewRef(Py_False);
            case CompareForm::RefusedOrder:
                raise(PyExc_TypeError, fmt::format("{} supports only equality comparison", spec.name));
            case CompareForm::Ordered: {
                bool result = false;
                if (op == Py_LT) result = a < b;
                if (op == Py_LE) result = a <= b;
                if (op == Py_GT) result = a > b;
                if (op == Py_GE) result = a >= b;
                return Py_NewRef(result ? Py_True : Py_False);
            }
            default: Py_RETURN_NOTIMPLEMENTED;
        }
    });
}

Py_hash_t hash_code(PyObject* self) { return code_of(self); }

// 64-bit FNV-1a over the member's text, so the hash depends only on that text and not on the code.
Py_hash_t hash_fnv(PyObject* self) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : spec_of(self).members[code_of(self)].text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    const auto result = static_cast<Py_hash_t>(h);
    return result == -1 ? -2 : result;  // -1 is the interpreter's error marker
}

}  // namespace

// What a type built from a spec points into for the life of the process. The
// list keeps every part reachable and never moves it (a deque), so the parts are
// never freed and LeakSanitizer does not report them.
namespace {
struct EnumTypeParts {
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> getsets;
    std::string name;
    std::vector<PyType_Slot> slots;
    PyType_Spec spec{};
};
}  // namespace

PyTypeObject* build_enum(EnumSpec& spec) {
    // Returns the cached type, so the parts, the registry entry and the member attributes are made
    // only once per spec.
    if (spec.type) return spec.type;
    static auto* all_parts = new std::deque<EnumTypeParts>;
    // Each vector is filled completely before its data() pointer is stored in a slot; a later
    // push_back could reallocate it and leave that pointer dangling.
    EnumTypeParts& parts = all_parts->emplace_back();
    auto* methods = &parts.methods;
    if (spec.get_name_doc) methods->push_back({"get_name", get_name, METH_NOARGS, spec.get_name_doc});
    if (spec.get_value_doc) methods->push_back({"get_value", get_value, METH_NOARGS, spec.get_value_doc});
    for (const PyMethodDef& m : spec.extra_methods) methods->push_back(m);
    // The all-null row ends the table for the interpreter.
    methods->push_back({nullptr, nullptr, 0, nullptr});
    auto* getsets = &parts.getsets;
    *getsets = spec.properties;
    getsets->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});

    auto* name = &parts.name;
    *name = fmt::format("tarvelo.enums.{}", spec.name);
    auto* slots = &parts.slots;
    *slots = {
        {Py_tp_doc, const_cast<char*>(spec.doc)},
        {Py_tp_methods, methods->data()},
        {Py_tp_getset, getsets->data()},
        {Py_tp_repr, reinterpret_cast<void*>(repr)},
    };
    // Without a Py_tp_str slot, str() falls back to repr.
    if (spec.has_str) slots->push_back({Py_tp_str, reinterpret_cast<void*>(str)});
    if (spec.compare != CompareForm::None) slots->push_back({Py_tp_richcompare, reinterpret_cast<void*>(richcompare)});
    switch (spec.hash) {
        case HashForm::Unhashable:
            // The explicit slot makes hash() raise TypeError; with CompareForm::None no hash slot
            // is added.
            if (spec.compare != CompareForm::None)
                slots->push_back({Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)});
            break;
        // The hash is the code itself, e.g. code 2 hashes to 2; a uint8_t code never gives the -1
        // error marker.
        case HashForm::Code: slots->push_back({Py_tp_hash, reinterpret_cast<void*>(hash_code)}); break;
        case HashForm::NameFnv1a: slots->push_back({Py_tp_hash, reinterpret_cast<void*>(hash_fnv)}); break;
        case HashForm::Identity: break;
    }
    slots->push_back({0, nullptr});
    auto* type_spec = &parts.spec;
    *type_spec = PyType_Spec{name->c_str(), static_cast<int>(sizeof(EnumObject)), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots->data()};
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(type_spec));
    if (!type) throw PythonError{};
    registry().emplace_back(type, &spec);
    // Must be set before the loop: new_enum_member calls build_enum, which then returns at the
    // cached-type check instead of building a second class.
    spec.type = type;
    for (std::size_t code = 0; code < spec.members.size(); ++code) {
        const std::string attribute(spec.members[code].attribute);
        if (attribute.empty()) continue;  // a value built by a method, not a class attribute
        Ref member = Ref::steal(new_enum_member(spec, static_cast<std::uint8_t>(code)));
        check_status(PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), attribute.c_str(), member.get()));
    }
    return type;
}

PyObject* new_enum_member(EnumSpec& spec, std::uint8_t code) {
    // Every later read indexes the table by this code.
    if (code >= spec.members.size())
        throw std::logic_error(fmt::format("{} has no member of code {}", spec.name, code));
    PyTypeObject* type = build_enum(spec);
    // Allocates through the type's tp_alloc slot, because the class has no usable tp_new; the only
    // field set afterwards is the code.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = check(alloc(type, 0));
    reinterpret_cast<EnumObject*>(self)->code = code;
    return self;
}

std::uint8_t enum_code(EnumSpec& spec, PyObject* object) {
    PyTypeObject* type = build_enum(spec);
    // An exact type match is required, since a matching instance is read as an EnumObject.
    if (Py_TYPE(object) != type)
        raise(PyExc_TypeError, fmt::format("'{}' object cannot be cast as '{}'", type_name(object), spec.name));
    return code_of(object);
}

}  // namespace tarvelo::py
