#pragma once
// A column vector: a full matrix of m × 1 elements (0 × 1 when empty).

#include "RUzod/linalg/MatrixF.h"

namespace RUzod::LinAlg {

template <class T> class Vector : public MatrixF<T> {
public:
    using MatrixF<T>::nRow;
    using MatrixF<T>::nCol;
    using MatrixF<T>::n;
    using MatrixF<T>::data;
    using MatrixF<T>::SetSize;

    Vector() { nCol = 1; }
    explicit Vector(int m) : MatrixF<T>(m, 1) {}
    Vector(int m, T value) : MatrixF<T>(m, 1, value) {}
    explicit Vector(std::size_t m) : MatrixF<T>(m, std::size_t{1}) {}
    Vector(const Vector& other) = default;
    Vector(Vector&& other) noexcept = default;
    Vector& operator=(const Vector& other) = default;
    Vector& operator=(Vector&& other) noexcept = default;
    ~Vector() override = default;

    // m × 1; elements kept when m stays, undefined otherwise.
    void SetSize(int m) { MatrixF<T>::SetSize(m, 1); }
    // Becomes other.n × 1 and takes the other's elements in buffer order, so any matrix
    // copies in as the column of its elements.
    void Copy(const MatrixF<T>& other) override;

    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }
    T& operator()(int i) { return data[i]; }
    const T& operator()(int i) const { return data[i]; }

    // Each element followed by an end of line.
    void Print(std::ostream& out) const override;
};

extern template class Vector<int>;
extern template class Vector<float>;
extern template class Vector<double>;

} // namespace RUzod::LinAlg
