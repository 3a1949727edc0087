#pragma once
// Forward declarations of Kivano's matrix types, for headers that only name them.

namespace RUzod::LinAlg {
template <class T> class Matrix;
template <class T> class MatrixF;
template <class T> class MatrixFC;
template <class T> class MatrixFR;
template <class T> class Vector;
template <class T> class MatrixCCS;
} // namespace RUzod::LinAlg
