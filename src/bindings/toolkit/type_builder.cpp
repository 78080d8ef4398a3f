/*
 * Collects a heap type's methods, properties and slots. build() ends the tables with sentinel
 * rows, adds the doc, methods, getset and default-hash slots, and creates the type from a spec.
 * The name, doc, tables, slot array and spec are heap-allocated and never freed, because the
 * created type keeps pointing into them for the process.
 */
#include "bindings/toolkit/type_builder.hpp"

namespace tarvelo::py {

TypeBuilder::TypeBuilder(std::string qualified_name, int basicsize, std::string doc)
    : name_(new std::string(std::move(qualified_name))),
      doc_(new std::string(std::move(doc))),
      basicsize_(basicsize),
      methods_(new std::vector<PyMethodDef>()),
      getsets_(new std::vector<PyGetSetDef>()) {}

TypeBuilder& TypeBuilder::def(PyMethodDef entry) {
    methods_->push_back(entry);
    return *this;
}

const char* TypeBuilder::short_name() const {
    // For "tarvelo.time.Epoch" the last dot is at index 12, so the result starts at index 13,
    // "Epoch"; a name with no dot comes back whole.
    const auto dot = name_->rfind('.');
    return name_->c_str() + (dot == std::string::npos ? 0 : dot + 1);
}

TypeBuilder& TypeBuilder::property(const char* name, getter get, setter set, const char* doc) {
    getsets_->push_back({name, get, set, doc, nullptr});
    return *this;
}
TypeBuilder& TypeBuilder::slot(int id, void* function) {
    // These flags let build() decide whether calling the class is allowed and whether to add the
    // unhashable default.
    if (id == Py_tp_new) has_new_ = true;
    if (id == Py_tp_hash) has_hash_ = true;
    slots_.push_back({id, function});
    return *this;
}
TypeBuilder& TypeBuilder::identity_hash() {
    identity_hash_ = true;
    return *this;
}

PyTypeObject* TypeBuilder::build() {
    methods_->push_back({nullptr, nullptr, 0, nullptr});
    getsets_->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    std::vector<PyType_Slot> slots = slots_;
    slots.push_back({Py_tp_doc, const_cast<char*>(doc_->c_str())});
    slots.push_back({Py_tp_methods, methods_->data()});
    slots.push_back({Py_tp_getset, getsets_->data()});
    // Without an explicit hash slot or identity_hash(), instances are unhashable instead of
    // hashing by identity.
    if (!has_hash_ && !identity_hash_) slots.push_back({Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)});
    slots.push_back({0, nullptr});
    auto* stored = new std::vector<PyType_Slot>(std::move(slots));
    unsigned flags = Py_TPFLAGS_DEFAULT;
    // Without tp_new, calling the class from Python fails; wrap_in still creates instances through
    // tp_alloc.
    if (!has_new_) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    auto* spec = new PyType_Spec{name_->c_str(), basicsize_, 0, flags, stored->data()};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
}

}  // namespace tarvelo::py
