#pragma once
// The numerics library's one-line text form of a matrix, used in diagnostics and self-test
// reports: " 1,  -2; 3,  4;" style rows (non-negative elements get a leading blank).

#include <iosfwd>

namespace RUzod::LinAlg {

template <class T> class MatrixFR;

template <class T> struct MatrixTextView {
    int rows;
    int cols;
    char colSep;
    char rowEnd;
    const T* data;
    // 'R': data stored row by row; anything else: column by column.
    char order;

    // The view of a row-major matrix: blank-separated columns, rows ended by ';'.
    static MatrixTextView Of(const MatrixFR<T>& matrix);
    // The view of rows × cols values stored row by row.
    static MatrixTextView OfRows(const T* values, int rows, int cols);

    // For each row: every element (a blank first when it is ≥ 0) in the stream's formatting,
    // colSep and two blanks between columns, rowEnd after the row. No end of line.
    void Print(std::ostream& out) const;
};

template <class T> std::ostream& operator<<(std::ostream& out, const MatrixTextView<T>& view) {
    view.Print(out);
    return out;
}

extern template struct MatrixTextView<float>;
extern template struct MatrixTextView<double>;

} // namespace RUzod::LinAlg
