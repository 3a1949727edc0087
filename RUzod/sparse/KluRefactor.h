#pragma once
// The numeric refactorisation of SparseRowLU's factors: the values of a matrix whose structure
// KLU has analysed and factorised before are factorised again with the pivot order of that
// factorisation, and the reciprocal pivot growth is measured on the way. KLU gives the same
// factors and growth in three passes over the matrix (the row scale factors, the elimination,
// the growth) and two over U; this takes two over the matrix (the scale factors with the check
// that every value is finite, then the elimination with the growth) and one over the factors,
// and rounds every operation as KLU does, so that the factors are the same to the last bit.
//
// Included by SparseRowLU's source and its tests only, so that KLU's header stays out of the
// headers other libraries include.

#include <klu.h>

namespace RUzod::KluRefactor {

enum class Outcome {
    Factored,  // the factors hold the new values; growth is set
    NonFinite, // a value is infinite or NaN; the factors are unchanged but their scale factors
    ZeroPivot, // a pivot of the kept order is exactly zero; the factors are partly overwritten
};

// Refactorises the n × n matrix given by compressed columns (column j holds the rows ai[p] and
// values ax[p] for p in [ap[j], ap[j + 1])), the structure `factors` was factorised with by
// klu_factor on `analysis`, with KLU's row scaling by the largest magnitude (klu_common::scale
// = 2). On Factored the factors, their scale factors and off-diagonal entries are bit for bit
// those of klu_refactor, and growth is the reciprocal pivot growth klu_rgrowth gives for them.
// Uses the factors' own work vector, as klu_refactor does; allocates nothing.
Outcome Refactor(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                 klu_numeric& factors, double& growth);

} // namespace RUzod::KluRefactor
