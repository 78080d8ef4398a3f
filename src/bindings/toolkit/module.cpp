/*
 * Registers values on a module: each name is appended to the module's __all__ list, which is
 * created on first use, before the attribute is set, and a function is first built from a
 * method-table row and bound to the module.
 */
#include "bindings/toolkit/module.hpp"

namespace tarvelo::py {

void add_member(PyObject* module, const char* name, PyObject* value) {
    // Owning the value at once releases it if any later step throws.
    Ref owned = Ref::steal(value);
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    PyObject* all = PyDict_GetItemString(dict, "__all__");
    if (!all) {
        Ref created = Ref::steal(PyList_New(0));
        check_status(PyDict_SetItemString(dict, "__all__", created.get()));
        // The module dict now holds the list, so this pointer stays valid after created is
        // released.
        all = created.get();
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    check_status(PyList_Append(all, text.get()));
    check_status(PyObject_SetAttrString(module, name, owned.get()));
}

void add_function(PyObject* module, PyMethodDef* def) {
    Ref module_name = Ref::steal(PyObject_GetAttrString(module, "__name__"));
    add_member(module, def->ml_name, check(PyCFunction_NewEx(def, module, module_name.get())));
}

}  // namespace tarvelo::py
