#pragma once
// The sparse matrix of Kivano's numerics: compressed sparse columns. The kinematic solvers
// build their constraint Jacobians in it, the convex solvers of muscle recruitment assemble
// their normal-equation matrices in it, and the sparse factor objects take it as input.

#include "RUzod/linalg/Matrix.h"

#include <cstdint>
#include <memory>

namespace RUzod::LinAlg {

template <class T> class MatrixF;
template <class T> class MatrixFC;

// A matrix in compressed sparse column form. The elements of column j lie at positions
// colPtr[j] up to (not including) colPtr[j+1]; element k is in row rowIdx[k] and holds
// values[k]; indices are zero-based. Row indices are distinct within a column but need not be
// ascending: FromDense, Transposed, the rebuilding Syrk and SyrkIntoSparse give ascending rows,
// the other operations keep the order they find or produce their own. Stored elements may be
// explicit zeros; the pattern is structural and nothing drops an element because its value is
// zero, but FromDense. No operation checks that operand shapes conform: that is the caller's
// duty. The matrix owns its three arrays.
template <class T> class MatrixCCS : public Matrix<T> {
public:
    using Matrix<T>::nRow;
    using Matrix<T>::nCol;

    // 0 x 0, no arrays.
    MatrixCCS() = default;
    // The non-zero elements of a dense matrix (see FromDense).
    explicit MatrixCCS(const MatrixFC<T>& dense);
    // Same shape, pattern and storage order as the other.
    MatrixCCS(const MatrixCCS& other);
    // SetSize(rows, cols, capacity), then SetArrays with the arrays given.
    MatrixCCS(int rows, int cols, int capacity, const int* colPtrIn = nullptr, const int* rowIdxIn = nullptr,
              const T* valuesIn = nullptr);
    // As the int form; every count, column pointer and row index above 2147483647 throws
    // boost's numeric positive_overflow.
    MatrixCCS(std::int64_t rows, std::int64_t cols, std::int64_t capacity, const std::int64_t* colPtrIn,
              const std::int64_t* rowIdxIn, const T* valuesIn);
    // From nnz triplets (row, column, value). The elements of each column keep the order in
    // which the triplets list them. Counts and indices above 2147483647 throw boost's
    // positive_overflow; an index outside the matrix throws std::out_of_range.
    MatrixCCS(const std::int64_t* tripletRows, const std::int64_t* tripletCols, const T* tripletValues,
              std::int64_t rows, std::int64_t cols, std::int64_t nnz);
    ~MatrixCCS() override;

    // The stored-element count, colPtr[nCol].
    int Size() const override;
    using Matrix<T>::SetSize;

    // New arrays for capacity stored elements; every column pointer 0 (so the matrix stores no
    // element until colPtr is filled); previous contents are lost.
    void SetSize(int rows, int cols, int capacity);
    // As above; counts above 2147483647 throw boost's positive_overflow.
    void SetSize(std::int64_t rows, std::int64_t cols, std::int64_t capacity);
    // Copies nCol + 1 column pointers (or sets them to 0), then the row indices and values of
    // the Size() stored elements (or sets them to 0 unless both are given). The stored-element
    // count must not exceed the capacity of the last SetSize.
    void SetArrays(const int* colPtrIn, const int* rowIdxIn, const T* valuesIn);
    // As above; column pointers and row indices above 2147483647 throw boost's positive_overflow.
    void SetArrays(const std::int64_t* colPtrIn, const std::int64_t* rowIdxIn, const T* valuesIn);

    // Takes the shape of the dense matrix and stores each element that compares unequal to 0
    // (NaN stays, +0 and -0 are dropped), column by column, rows ascending.
    void FromDense(const MatrixFC<T>& dense);
    // A dense copy (zeros where nothing is stored).
    std::unique_ptr<MatrixFC<T>> ToDense() const;
    // The transpose, with ascending rows in every column. With a permutation perm of the
    // columns, result(i, r) = this(r, perm[i]).
    std::unique_ptr<MatrixCCS> Transposed(const int* perm = nullptr) const;

    // Takes the other's shape, pattern and storage order.
    MatrixCCS& operator=(const MatrixCCS& other);
    void Copy(const MatrixCCS& other);

    // y = beta*y + alpha*op(A)*x; op(A) is A when trans is 'N' and its transpose for any other
    // character. All of y's elements are scaled by beta first, even when beta is 0.
    void MultiplyVector(const MatrixF<T>& x, MatrixF<T>& y, char trans, T alpha, T beta) const;
    // y = beta*y + alpha*A*x for a square symmetric A of which only the stored elements on and
    // below the diagonal are read.
    void MultiplyVectorSymmetric(const MatrixF<T>& x, MatrixF<T>& y, T alpha, T beta) const;
    // B := B + alpha*A over the union of the two patterns; B takes A's shape. Each column of
    // the result lists B's rows first, then the rows only A has.
    void AddScaledTo(MatrixCCS& b, T alpha) const;
    // Sparse symmetric rank-k update of one triangle of Y: Y = beta*Y + alpha*A*A^T when trans
    // is 'N', Y = beta*Y + alpha*A^T*A otherwise. uplo 'L' is the lower triangle, 'U' the upper
    // and (rebuilding form only) 0 the whole matrix. With keepPattern, Y's stored elements in
    // the triangle are updated in place and none is added; without it Y is rebuilt with the
    // structural pattern of the product (plus its old triangle while beta is not exactly 0),
    // rows ascending.
    void Syrk(MatrixCCS& y, char trans, T alpha, T beta, char uplo, bool keepPattern) const;

    T* values = nullptr;
    int* rowIdx = nullptr;
    int* colPtr = nullptr;

private:
    void FreeArrays();
    void SyrkKeepPattern(MatrixCCS& y, char trans, T alpha, T beta, char uplo) const;
    void SyrkRebuild(MatrixCCS& y, char trans, T alpha, T beta, char uplo) const;
};

// Y = beta*Y + alpha*op(S)*op(D) for sparse S and dense D. m and n default (when negative) to
// the rows of op(S) and the columns of op(D); when either is 0, Y is left untouched (not even
// scaled). Otherwise all of Y is scaled by beta first.
void MultiplySparseDense(const MatrixCCS<double>& s, const MatrixFC<double>& d, MatrixFC<double>& y,
                         char transS, char transD, double alpha, double beta, int m = -1, int n = -1);
// Y = beta*Y + alpha*op(D)*op(S) for dense D and sparse S, with the same rules.
void MultiplyDenseSparse(const MatrixFC<double>& d, const MatrixCCS<double>& s, MatrixFC<double>& y,
                         char transD, char transS, double alpha, double beta, int m = -1, int n = -1);

extern template class MatrixCCS<double>;

} // namespace RUzod::LinAlg
