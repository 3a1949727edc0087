/*
 * Holds a sparse matrix column by column: the entries of column j lie at colPtr[j] up to, but not
 * including, colPtr[j + 1] in rowIdx and values, and colPtr[nCol] is their number. SetSize
 * allocates the arrays and has to run before SetArrays fills them. Products with vectors and dense
 * matrices visit the stored entries once and scatter each into the result. Where the pattern of a
 * sparse result is not known beforehand, one pass counts the rows of each column and a second
 * accumulates the values, both through an SPA.
 */
#include "RUzod/linalg/MatrixCCS.h"

#include "RUzod/linalg/AlignedElements.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/SPA.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace RUzod::LinAlg {

namespace {

// A 64-bit count or index as an int; above 2147483647 boost's positive_overflow is thrown.
int ToInt(std::int64_t value) {
    return boost::numeric_cast<int>(value);
}

// Every flag but a capital 'N' selects the transposed form.
bool IsNotN(char flag) {
    return flag != 'N';
}

// The diagonal belongs to both triangles; a flag other than 'L' or 'U' selects no entry.
bool InTriangle(char uplo, int r, int j) {
    if (uplo == 'L')
        return r >= j;
    if (uplo == 'U')
        return r <= j;
    return false;
}

// Element (i, j) of a column-major matrix, indexed in 64 bits so that large matrices do not
// overflow the index.
template <class Matrix> auto& At(Matrix& matrix, int i, int j) {
    return matrix.data[i + static_cast<std::size_t>(j) * matrix.nRow];
}

} // namespace

// Each constructor first makes the empty matrix, so a size or index that is refused half-way
// leaves nothing allocated behind.
template <class T> MatrixCCS<T>::MatrixCCS(const MatrixFC<T>& dense) : MatrixCCS() {
    FromDense(dense);
}

template <class T> MatrixCCS<T>::MatrixCCS(const MatrixCCS& other) : MatrixCCS() {
    // A source without arrays has size 0, and its null colPtr makes SetArrays zero the column
    // pointers.
    SetSize(other.nRow, other.nCol, other.Size());
    SetArrays(other.colPtr, other.rowIdx, other.values);
}

template <class T>
MatrixCCS<T>::MatrixCCS(int rows, int cols, int capacity, const int* colPtrIn, const int* rowIdxIn,
                        const T* valuesIn)
    : MatrixCCS() {
    // capacity must be at least colPtrIn[cols], because SetArrays copies that many entries.
    SetSize(rows, cols, capacity);
    SetArrays(colPtrIn, rowIdxIn, valuesIn);
}

template <class T>
MatrixCCS<T>::MatrixCCS(std::int64_t rows, std::int64_t cols, std::int64_t capacity,
                        const std::int64_t* colPtrIn, const std::int64_t* rowIdxIn, const T* valuesIn)
    : MatrixCCS() {
    SetSize(rows, cols, capacity);
    SetArrays(colPtrIn, rowIdxIn, valuesIn);
}

template <class T>
MatrixCCS<T>::MatrixCCS(const std::int64_t* tripletRows, const std::int64_t* tripletCols,
                        const T* tripletValues, std::int64_t rows, std::int64_t cols, std::int64_t nnz)
    : MatrixCCS() {
    // Leaves colPtr zeroed, which the counting below depends on.
    SetSize(rows, cols, nnz);
    const int n = ToInt(nnz);
    std::vector<int> r(static_cast<std::size_t>(n)), c(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        r[k] = ToInt(tripletRows[k]);
        c[k] = ToInt(tripletCols[k]);
        if (r[k] < 0 || r[k] >= nRow || c[k] < 0 || c[k] >= nCol)
            throw std::out_of_range("sparse matrix triplet index outside the matrix");
    }
    // Counting sort by column; the triplets of a column keep their order.
    for (int k = 0; k < n; ++k)
        ++colPtr[c[k] + 1];
    // Counts were entered one place to the right, so a running sum turns them into column starts:
    // triplet columns 0, 2, 2 in a three-column matrix give 0 1 0 2, then 0 1 1 3.
    for (int j = 0; j < nCol; ++j)
        colPtr[j + 1] += colPtr[j];
    // A separate copy of the starts moves forward as entries are placed, leaving colPtr intact.
    // Triplets with equal row and column become separate entries; they are not summed.
    std::vector<int> next(colPtr, colPtr + nCol);
    for (int k = 0; k < n; ++k) {
        const int pos = next[c[k]]++;
        rowIdx[pos] = r[k];
        values[pos] = tripletValues[k];
    }
}

template <class T> MatrixCCS<T>::~MatrixCCS() {
    FreeArrays();
}

template <class T> void MatrixCCS<T>::FreeArrays() {
    ReleaseElements(values);
    delete[] rowIdx;
    delete[] colPtr;
    // The null pointers keep a later release from freeing the arrays twice, and a null colPtr
    // makes Size() answer 0.
    values = nullptr;
    rowIdx = nullptr;
    colPtr = nullptr;
}

template <class T> int MatrixCCS<T>::Size() const {
    return colPtr ? colPtr[nCol] : 0;
}

// Discards the old contents. The capacity is not recorded: Size() reads the count from colPtr, so
// it is 0 until the pointers are filled.
template <class T> void MatrixCCS<T>::SetSize(int rows, int cols, int capacity) {
    if (cols != nCol || colPtr == nullptr) {
        delete[] colPtr;
        // Cleared before the allocation, so that if new throws the destructor does not delete the
        // old array again.
        colPtr = nullptr;
        colPtr = new int[static_cast<std::size_t>(cols) + 1];
    }
    std::fill(colPtr, colPtr + cols + 1, 0);
    ReleaseElements(values);
    values = nullptr;
    delete[] rowIdx;
    rowIdx = nullptr;
    values = AllocateElements<T>(static_cast<std::size_t>(capacity));
    rowIdx = new int[static_cast<std::size_t>(capacity)]();
    nCol = cols;
    nRow = rows;
}

template <class T> void MatrixCCS<T>::SetSize(std::int64_t rows, std::int64_t cols, std::int64_t capacity) {
    // All three are converted before anything is released, so a refused value leaves the matrix as
    // it was.
    const int r = ToInt(rows);
    const int c = ToInt(cols);
    const int cap = ToInt(capacity);
    SetSize(r, c, cap);
}

template <class T> void MatrixCCS<T>::SetArrays(const int* colPtrIn, const int* rowIdxIn, const T* valuesIn) {
    if (colPtrIn)
        std::copy(colPtrIn, colPtrIn + nCol + 1, colPtr);
    else
        std::fill(colPtr, colPtr + nCol + 1, 0);
    // Size() reads colPtr[nCol], so the pointers must be in place by now.
    const int n = Size();
    // If either array is null the other is ignored and n zeroed entries remain, which lets a
    // caller set the column sizes first and fill the columns later.
    if (rowIdxIn && valuesIn) {
        std::copy(rowIdxIn, rowIdxIn + n, rowIdx);
        std::copy(valuesIn, valuesIn + n, values);
    } else {
        std::fill(rowIdx, rowIdx + n, 0);
        std::fill(values, values + n, T(0));
    }
}

template <class T>
void MatrixCCS<T>::SetArrays(const std::int64_t* colPtrIn, const std::int64_t* rowIdxIn, const T* valuesIn) {
    if (colPtrIn) {
        for (int j = 0; j <= nCol; ++j)
            colPtr[j] = ToInt(colPtrIn[j]);
    } else {
        std::fill(colPtr, colPtr + nCol + 1, 0);
    }
    const int n = Size();
    if (rowIdxIn && valuesIn) {
        for (int k = 0; k < n; ++k)
            rowIdx[k] = ToInt(rowIdxIn[k]);
        std::copy(valuesIn, valuesIn + n, values);
    } else {
        std::fill(rowIdx, rowIdx + n, 0);
        std::fill(values, values + n, T(0));
    }
}

template <class T> void MatrixCCS<T>::FromDense(const MatrixFC<T>& dense) {
    FreeArrays();
    nRow = dense.nRow;
    nCol = dense.nCol;
    colPtr = new int[static_cast<std::size_t>(nCol) + 1]();
    for (int j = 0; j < nCol; ++j) {
        const T* column = dense.data + static_cast<std::size_t>(j) * nRow;
        // The comparison with zero is exact: tiny values are stored, -0.0 is dropped, and a NaN is
        // kept because it differs from zero. The filling pass must use the same test, or its
        // entries would not match these counts.
        colPtr[j + 1] =
            colPtr[j] + static_cast<int>(std::count_if(column, column + nRow, [](T v) { return v != T(0); }));
    }
    const int n = colPtr[nCol];
    values = AllocateElements<T>(static_cast<std::size_t>(n));
    rowIdx = new int[static_cast<std::size_t>(n)]();
    int k = 0;
    for (int j = 0; j < nCol; ++j) {
        const T* column = dense.data + static_cast<std::size_t>(j) * nRow;
        for (int i = 0; i < nRow; ++i)
            if (column[i] != T(0)) {
                rowIdx[k] = i;
                values[k++] = column[i];
            }
    }
}

template <class T> std::unique_ptr<MatrixFC<T>> MatrixCCS<T>::ToDense() const {
    auto dense = std::make_unique<MatrixFC<T>>(nRow, nCol, T(0));
    for (int j = 0; j < nCol; ++j)
        for (int k = colPtr[j]; k < colPtr[j + 1]; ++k)
            At(*dense, rowIdx[k], j) = values[k];
    return dense;
}

// Row i of the result is column perm[i] of this matrix, or column i without perm. Because i rises
// during the fill, every result column comes out with ascending rows, whatever the order here.
// perm must hold nCol column indices without repeats, since the result has room for each entry
// once.
template <class T> std::unique_ptr<MatrixCCS<T>> MatrixCCS<T>::Transposed(const int* perm) const {
    const int nnz = Size();
    auto result = std::make_unique<MatrixCCS>(nCol, nRow, nnz);
    std::vector<int> count(static_cast<std::size_t>(nRow), 0);
    for (int i = 0; i < nCol; ++i) {
        const int c = perm ? perm[i] : i;
        for (int k = colPtr[c]; k < colPtr[c + 1]; ++k)
            ++count[rowIdx[k]];
    }
    int* rPtr = result->colPtr;
    rPtr[0] = 0;
    for (int r = 0; r < nRow; ++r) {
        rPtr[r + 1] = rPtr[r] + count[r];
        // From here on count[r] is the number of entries already placed in result column r.
        count[r] = 0;
    }
    for (int i = 0; i < nCol; ++i) {
        const int c = perm ? perm[i] : i;
        for (int k = colPtr[c]; k < colPtr[c + 1]; ++k) {
            const int r = rowIdx[k];
            const int pos = rPtr[r] + count[r]++;
            result->rowIdx[pos] = i;
            result->values[pos] = values[k];
        }
    }
    return result;
}

template <class T> MatrixCCS<T>& MatrixCCS<T>::operator=(const MatrixCCS& other) {
    Copy(other);
    return *this;
}

template <class T> void MatrixCCS<T>::Copy(const MatrixCCS& other) {
    // SetSize releases the arrays, so copying a matrix onto itself would destroy the source.
    if (&other == this)
        return;
    const int n = other.Size();
    SetSize(other.nRow, other.nCol, n);
    std::copy(other.rowIdx, other.rowIdx + n, rowIdx);
    std::copy(other.values, other.values + n, values);
    std::copy(other.colPtr, other.colPtr + nCol + 1, colPtr);
}

template <class T>
void MatrixCCS<T>::MultiplyVector(const MatrixF<T>& x, MatrixF<T>& y, char trans, T alpha, T beta) const {
    // Scaled once up front, since the loop adds to an element of y many times. x and y must be
    // different objects, as y changes while x is still being read.
    y.Scale(beta);
    const bool transposed = IsNotN(trans);
    for (int j = 0; j < nCol; ++j)
        for (int k = colPtr[j]; k < colPtr[j + 1]; ++k) {
            const int r = rowIdx[k];
            const T av = alpha * values[k];
            if (transposed)
                y.data[j] += av * x.data[r];
            else
                y.data[r] += av * x.data[j];
        }
}

// Reads the lower triangle of a square matrix and lets each entry below the diagonal stand for its
// mirror image too. With entries (0, 0) = 2 and (1, 0) = 3, x = (1, 1), alpha 1 and beta 0, y
// becomes (5, 3).
template <class T>
void MatrixCCS<T>::MultiplyVectorSymmetric(const MatrixF<T>& x, MatrixF<T>& y, T alpha, T beta) const {
    for (int i = 0; i < nRow; ++i)
        y.data[i] *= beta;
    if (nRow == 0)
        return;
    for (int i = 0; i < nRow; ++i)
        for (int k = colPtr[i]; k < colPtr[i + 1]; ++k) {
            const int r = rowIdx[k];
            // Skipping the upper triangle keeps a matrix stored in full from counting its
            // off-diagonal entries twice.
            if (r < i)
                continue;
            const T v = alpha * values[k];
            y.data[r] += v * x.data[i];
            if (r != i)
                y.data[i] += v * x.data[r];
        }
}

// Replaces b by b + alpha times this matrix; both must have the same shape. The result's pattern
// is the union of the two, found by row index alone, so a sum that cancels to zero still has a
// place counted for it.
template <class T> void MatrixCCS<T>::AddScaledTo(MatrixCCS& b, T alpha) const {
    SPA<T> acc(nRow);
    std::vector<int> counts(static_cast<std::size_t>(nCol) + 1, 0);
    for (int i = 0; i < nCol; ++i) {
        // There is no Clear between columns: the loop relies on LoadColumn to replace what the
        // previous column left.
        acc.LoadColumn(b, i);
        for (int k = colPtr[i]; k < colPtr[i + 1]; ++k)
            acc.Mark(rowIdx[k]);
        counts[i + 1] = counts[i] + acc.count;
    }
    // Built apart from b, whose columns are still read in the second pass.
    MatrixCCS sum(nRow, nCol, counts[nCol], counts.data());
    for (int i = 0; i < nCol; ++i) {
        acc.LoadColumn(b, i);
        for (int k = colPtr[i]; k < colPtr[i + 1]; ++k)
            acc.Accumulate(rowIdx[k], alpha * values[k]);
        acc.StoreColumn(sum, i);
    }
    b.Copy(sum);
}

template <class T>
void MatrixCCS<T>::Syrk(MatrixCCS& y, char trans, T alpha, T beta, char uplo, bool keepPattern) const {
    // Keeping the pattern updates just the entries y already has: products falling elsewhere are
    // dropped, and entries outside the triangle stay unscaled. Rebuilding gives y a new pattern,
    // without entries outside the triangle.
    if (keepPattern)
        SyrkKeepPattern(y, trans, alpha, beta, uplo);
    else
        SyrkRebuild(y, trans, alpha, beta, uplo);
}

template <class T>
void MatrixCCS<T>::SyrkKeepPattern(MatrixCCS& y, char trans, T alpha, T beta, char uplo) const {
    // Y(r, j) is the dot product of columns r and j of M.
    std::unique_ptr<MatrixCCS> transposedCopy;
    const MatrixCCS* m = this;
    // For 'N' the result pairs rows of this matrix, which are reachable as columns only in its
    // transpose.
    if (!IsNotN(trans)) {
        transposedCopy = Transposed();
        m = transposedCopy.get();
    }
    // A long column (such as the bound variable of a min-max problem, which meets every row)
    // pairs with many others: it stays loaded in an accumulator of its own instead of being
    // loaded again for each of them.
    constexpr int kLongColumn = 32;
    SPA<T> acc(m->nRow), longAcc(m->nRow);
    int longLoaded = -1;
    for (int j = 0; j < y.nCol; ++j)
        for (int k = y.colPtr[j]; k < y.colPtr[j + 1]; ++k) {
            const int r = y.rowIdx[k];
            if (!InTriangle(uplo, r, j))
                continue;
            SPA<T>* loaded = &acc;
            // A column of 33 entries is long, one of 32 is not.
            if (m->colPtr[r + 1] - m->colPtr[r] > kLongColumn) {
                // longLoaded starts at -1, which matches no column, so the first long column is
                // always loaded. Later requests for the same r, from other columns j, skip the
                // load until a different long column takes its place.
                if (longLoaded != r)
                    longAcc.LoadColumn(*m, r), longLoaded = r;
                loaded = &longAcc;
            } else {
                acc.LoadColumn(*m, r);
            }
            T s = T(0);
            for (int q = m->colPtr[j]; q < m->colPtr[j + 1]; ++q)
                if (loaded->IsOccupied(m->rowIdx[q]))
                    s += loaded->data[m->rowIdx[q]] * m->values[q];
            // Columns without a common row give s = 0, and the entry is still scaled by beta.
            y.values[k] = beta * y.values[k] + s * alpha;
        }
}

template <class T>
void MatrixCCS<T>::SyrkRebuild(MatrixCCS& y, char trans, T alpha, T beta, char uplo) const {
    // The product P*Q with P = A, Q = A^T for 'N' and P = A^T, Q = A otherwise.
    std::unique_ptr<MatrixCCS> transposedCopy = Transposed();
    const bool notTransposed = !IsNotN(trans);
    const MatrixCCS& p = notTransposed ? *this : *transposedCopy;
    const MatrixCCS& q = notTransposed ? *transposedCopy : *this;
    const int d = notTransposed ? nRow : nCol;
    // With beta 0 the old entries of y are not visited at all, so neither their pattern nor a NaN
    // among them carries over. Otherwise y must already be d × d.
    const bool betaCounts = !(beta == T(0));
    // A uplo of 0 keeps both triangles; it is tested here because InTriangle would reject every
    // entry.
    const auto inTriangle = [uplo](int r, int i) { return uplo == 0 || InTriangle(uplo, r, i); };

    // Hands every term of column i of the result to `term` (its row, and a function that
    // computes its value): beta*Y's own elements, then alpha*P*Q's products. The counting pass
    // looks at the rows only.
    const auto forEachTerm = [&](int i, const auto& term) {
        if (betaCounts)
            for (int k = y.colPtr[i]; k < y.colPtr[i + 1]; ++k)
                if (inTriangle(y.rowIdx[k], i))
                    term(y.rowIdx[k], [&] { return beta * y.values[k]; });
        // Column i of P·Q is a sum of columns of P weighted by the entries in column i of Q. For
        // 'N' with rows (1, 2) and (0, 3) and alpha 1, column 0 is 1·(1, 0) + 2·(2, 3) = (5, 6).
        for (int kq = q.colPtr[i]; kq < q.colPtr[i + 1]; ++kq) {
            const int col = q.rowIdx[kq];
            const T t = alpha * q.values[kq];
            for (int kp = p.colPtr[col]; kp < p.colPtr[col + 1]; ++kp)
                if (inTriangle(p.rowIdx[kp], i))
                    term(p.rowIdx[kp], [&] { return t * p.values[kp]; });
        }
    };
    SPA<T> acc(d);
    std::vector<int> counts(static_cast<std::size_t>(d) + 1, 0);
    for (int i = 0; i < d; ++i) {
        acc.Clear();
        // Both passes take their rows from the same function, so the counts match what the second
        // pass stores. Marking ignores the value function, and no product is evaluated here.
        forEachTerm(i, [&](int r, const auto&) { acc.Mark(r); });
        counts[i + 1] = counts[i] + acc.count;
    }
    MatrixCCS product(d, d, counts[d], counts.data());
    for (int i = 0; i < d; ++i) {
        acc.Clear();
        forEachTerm(i, [&](int r, const auto& value) { acc.Accumulate(r, value()); });
        acc.StoreColumn(product, i);
    }
    // Frees the transpose before the sort allocates two more matrices. p or q refers to it, so
    // neither they nor forEachTerm may be used after this.
    transposedCopy.reset();
    // Two transpositions sort the rows of every column.
    std::unique_ptr<MatrixCCS> sorted = product.Transposed()->Transposed();
    // y is overwritten last because its old entries were terms in both passes.
    y.Copy(*sorted);
}

void MultiplySparseDense(const MatrixCCS<double>& s, const MatrixFC<double>& d, MatrixFC<double>& y,
                         char transS, char transD, double alpha, double beta, int m, int n) {
    const bool tS = IsNotN(transS);
    const bool tD = IsNotN(transD);
    if (m < 0)
        m = tS ? s.nCol : s.nRow;
    if (n < 0)
        n = tD ? d.nRow : d.nCol;
    // Returns before the scaling, so y stays unchanged. m and n matter for this test alone; the
    // loops cover the full extent of s and d.
    if (m == 0 || n == 0)
        return;
    // Must precede the loop, which only adds to y; y must not be d, which is read throughout.
    y.Scale(beta);
    for (int j = 0; j < s.nCol; ++j)
        for (int k = s.colPtr[j]; k < s.colPtr[j + 1]; ++k) {
            // Each stored entry adds a multiple of one row of D, or of its transpose, to one row
            // of y. With s(2, 0) = 4 and alpha 0.5, row 2 of y gains 2 times row 0; when S is
            // transposed, row 0 gains 2 times row 2.
            const int r = s.rowIdx[k];
            const double w = s.values[k] * alpha;
            if (!tS && !tD)
                for (int l = 0; l < d.nCol; ++l)
                    At(y, r, l) += w * At(d, j, l);
            else if (!tS && tD)
                for (int l = 0; l < d.nRow; ++l)
                    At(y, r, l) += w * At(d, l, j);
            else if (tS && !tD)
                for (int l = 0; l < d.nCol; ++l)
                    At(y, j, l) += w * At(d, r, l);
            else
                for (int l = 0; l < d.nRow; ++l)
                    At(y, j, l) += w * At(d, l, r);
        }
}

void MultiplyDenseSparse(const MatrixFC<double>& d, const MatrixCCS<double>& s, MatrixFC<double>& y,
                         char transD, char transS, double alpha, double beta, int m, int n) {
    const bool tD = IsNotN(transD);
    const bool tS = IsNotN(transS);
    if (m < 0)
        m = tD ? d.nCol : d.nRow;
    if (n < 0)
        n = tS ? s.nRow : s.nCol;
    // As in MultiplySparseDense, an empty result returns with y unscaled, and m and n do not limit
    // the loops.
    if (m == 0 || n == 0)
        return;
    y.Scale(beta);
    for (int j = 0; j < s.nCol; ++j)
        for (int k = s.colPtr[j]; k < s.colPtr[j + 1]; ++k) {
            // Here an entry links columns instead of rows: s(2, 0) adds a multiple of column 2 of
            // D, or of its transpose, to column 0 of y, and a transposed S swaps the two column
            // numbers.
            const int r = s.rowIdx[k];
            const double v = s.values[k];
            if (!tD && !tS)
                for (int l = 0; l < d.nRow; ++l)
                    At(y, l, j) += (alpha * At(d, l, r)) * v;
            else if (!tD && tS)
                for (int l = 0; l < d.nRow; ++l)
                    At(y, l, r) += (alpha * At(d, l, j)) * v;
            else if (tD && !tS)
                for (int l = 0; l < d.nCol; ++l)
                    At(y, l, j) += (alpha * At(d, r, l)) * v;
            else
                for (int l = 0; l < d.nCol; ++l)
                    At(y, l, r) += (alpha * At(d, j, l)) * v;
        }
}

// The member templates are defined in this source file, so another element type needs an
// instantiation of its own here.
template class MatrixCCS<double>;

} // namespace RUzod::LinAlg
