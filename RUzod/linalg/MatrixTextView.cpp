/*
 * Wraps a caller's row-major elements in a view and writes them as text on one line. The view
 * keeps the pointer without copying, so the elements must outlive it.
 */
#include "RUzod/linalg/MatrixTextView.h"

#include "RUzod/linalg/MatrixFR.h"

#include <ostream>

namespace RUzod::LinAlg {

template <class T> MatrixTextView<T> MatrixTextView<T>::Of(const MatrixFR<T>& matrix) {
    return {matrix.nRow, matrix.nCol, ' ', ';', matrix.data, 'R'};
}

template <class T> MatrixTextView<T> MatrixTextView<T>::OfRows(const T* values, int rows, int cols) {
    return {rows, cols, ' ', ';', values, 'R'};
}

template <class T> void MatrixTextView<T>::Print(std::ostream& out) const {
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const T element = order == 'R' ? data[j + i * cols] : data[i + j * rows];
            // The blank takes the place of a minus sign, so 1 and -2 have equal width.
            if (element >= 0)
                out << " ";
            out << element;
            if (j + 1 < cols)
                out << colSep << "  ";
        }
        out << rowEnd;
    }
}

template struct MatrixTextView<float>;
template struct MatrixTextView<double>;

} // namespace RUzod::LinAlg
