#pragma once
// The Earth-orientation and space-weather table classes of the `data` submodule.
#include <Python.h>

namespace tarvelo::bindings {

// Adds Finals1980Fields, Finals1980, Finals2000Fields, Finals2000, SpaceWeatherFields,
// SpaceWeather and TarVeloData, in that order.
void add_table_classes(PyObject* module);

}  // namespace tarvelo::bindings
