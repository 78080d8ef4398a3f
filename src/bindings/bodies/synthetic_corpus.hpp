/*
 * Declares the ClassBinding specializations whose build functions, defined in the matching source,
 * create the Python types for the population records, the corpus configuration and the generated
 * corpus. Each build returns the finished type object.
 */
#pragma once
// The Python classes of synthetic observation corpora and their configuration.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/sensor_network/synthetic_corpus.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<bodies::RegimePopulation> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SparsePopulation> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::ConfusableCluster> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SyntheticCorpusConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SyntheticCorpus> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
