/*
 * Moves sparse columns into and out of a dense work vector. The marks in occupied decide which
 * positions count, so old values may stay in data after Clear.
 */
#include "RUzod/linalg/SPA.h"

#include "RUzod/linalg/MatrixCCS.h"

namespace RUzod::LinAlg {

template <class T> SPA<T>::SPA(int n) : Vector<T>(n) {
    // Both arrays start zeroed; Clear resets the marks of listed positions alone, so a stray
    // initial mark would stay.
    items = new int[static_cast<std::size_t>(n)]();
    occupied = new unsigned char[static_cast<std::size_t>(n)]();
}

template <class T> SPA<T>::~SPA() {
    delete[] items;
    delete[] occupied;
}

template <class T> void SPA<T>::Clear() {
    for (int k = 0; k < count; ++k)
        occupied[items[k]] = 0;
    count = 0;
}

template <class T> void SPA<T>::LoadColumn(const MatrixCCS<T>& m, int j) {
    Clear();
    for (int k = m.colPtr[j]; k < m.colPtr[j + 1]; ++k) {
        const int r = m.rowIdx[k];
        Mark(r);
        this->data[r] = m.values[k];
    }
}

template <class T> void SPA<T>::StoreColumn(MatrixCCS<T>& m, int j) const {
    int pos = m.colPtr[j];
    for (int e = 0; e < count; ++e, ++pos) {
        m.rowIdx[pos] = items[e];
        m.values[pos] = this->data[items[e]];
    }
}

template class SPA<double>;

} // namespace RUzod::LinAlg
