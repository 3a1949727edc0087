#pragma once
// The row rules of Kivano's vector built-in functions ("sum", "mean", "max", "argfind", "vnorm",
// "secint", ...). Each reduces one row x[0] .. x[n-1] (n >= 1) of an array's last dimension to one
// value; the functions apply them to every row in storage order. The order of the operations is
// part of the behaviour (it fixes the rounding and how NaN spreads). Integer sums and products
// wrap around in two's complement.

#include "core/IntegerArithmetic.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace VectorReductions {

template <typename T> T Add(T a, T b) {
    if constexpr (std::is_same_v<T, std::int32_t>)
        return WrapAdd(a, b);
    else
        return a + b;
}

template <typename T> T Multiply(T a, T b) {
    if constexpr (std::is_same_v<T, std::int32_t>)
        return WrapMultiply(a, b);
    else
        return a * b;
}

// 0 + x0 + x1 + ... in the row's own arithmetic.
template <typename T> T Sum(const T* x, int n) {
    T acc = 0;
    for (int k = 0; k < n; ++k)
        acc = Add(acc, x[k]);
    return acc;
}

// The double sum divided by n.
template <typename T> double Mean(const T* x, int n) {
    double acc = 0.0;
    for (int k = 0; k < n; ++k)
        acc = acc + static_cast<double>(x[k]);
    return acc / n;
}

// x0 · x1 · ... in the row's own arithmetic.
template <typename T> T Product(const T* x, int n) {
    T acc = x[0];
    for (int k = 1; k < n; ++k)
        acc = Multiply(acc, x[k]);
    return acc;
}

// A later element replaces the running maximum only when it is greater: a NaN after the first
// element never wins, a NaN in the first place stays the result.
template <typename T> T Max(const T* x, int n) {
    T r = x[0];
    for (int k = 1; k < n; ++k)
        if (r < x[k])
            r = x[k];
    return r;
}

template <typename T> T Min(const T* x, int n) {
    T r = x[0];
    for (int k = 1; k < n; ++k)
        if (x[k] < r)
            r = x[k];
    return r;
}

// The first index of the maximum (minimum), counted from 0; NaN behaves as for Max.
template <typename T> std::int32_t ArgMax(const T* x, int n) {
    std::int32_t j = 0;
    for (int k = 1; k < n; ++k)
        if (x[k] > x[j])
            j = k;
    return j;
}

template <typename T> std::int32_t ArgMin(const T* x, int n) {
    std::int32_t j = 0;
    for (int k = 1; k < n; ++k)
        if (x[k] < x[j])
            j = k;
    return j;
}

// The first index whose element equals v, -1 when none does. Reals compare by IEEE equality (a
// NaN equals nothing), interned strings by identity (exact text).
template <typename T> std::int32_t Find(const T* x, int n, const T& v) {
    for (int k = 0; k < n; ++k)
        if (x[k] == v)
            return k;
    return -1;
}

// The Euclidean norm: the root of the sum of the squares, each element converted to double.
template <typename T> double Norm2(const T* x, int n) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) {
        const double v = static_cast<double>(x[k]);
        s = s + v * v;
    }
    return std::sqrt(s);
}

// The p-norm (Σ |x|^p)^(1/p). An integer order 2 squares each magnitude; every other order goes
// through pow.
template <typename T, typename P> double NormP(const T* x, int n, P p) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) {
        double t = std::fabs(static_cast<double>(x[k]));
        if constexpr (std::is_same_v<P, std::int32_t>)
            t = p == 2 ? t * t : std::pow(t, static_cast<double>(p));
        else
            t = std::pow(t, p);
        s = s + t;
    }
    return std::pow(s, 1.0 / static_cast<double>(p));
}

// Half the interval t[k+1] - t[k]; integer abscissae subtract in 32-bit arithmetic.
template <typename T> double HalfStep(const T* t, int k) {
    if constexpr (std::is_same_v<T, std::int32_t>)
        return static_cast<double>(WrapSubtract(t[k + 1], t[k])) * 0.5;
    else
        return (t[k + 1] - t[k]) * 0.5;
}

// The trapezoid integral of y over the abscissae t, both of n points; 0 for a single point.
template <typename Y, typename T> double Trapezoid(const Y* y, const T* t, int n) {
    if (n < 2)
        return 0.0;
    double previous = HalfStep(t, 0);
    double acc = previous * static_cast<double>(y[0]);
    for (int k = 1; k <= n - 2; ++k) {
        const double h = HalfStep(t, k);
        acc = (previous + h) * static_cast<double>(y[k]) + acc;
        previous = h;
    }
    return previous * static_cast<double>(y[n - 1]) + acc;
}

} // namespace VectorReductions
