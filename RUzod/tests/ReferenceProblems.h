#pragma once
// The optimisation problems of the solver tests and their reference solutions. The problems are
// built from a seed by the same generator as tools/make_solver_reference.py, which solved them
// with SciPy into tests/data/solver_reference.txt.

#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kiv_test {

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;

// A 64-bit linear congruential generator; its 53 upper bits give a uniform number in [0, 1).
class ReferenceGenerator {
public:
    explicit ReferenceGenerator(std::uint64_t seed) : state(seed) {}
    double Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double Uniform(double a, double b) { return a + (b - a) * Next(); }

private:
    std::uint64_t state;
};

struct ReferenceQP {
    MatrixFC<double> P, q, G, h, A, b;
    std::vector<double> w; // the weights of the diagonal kind, P = diag(2wᵢ²)
};

struct ReferenceLP {
    MatrixFC<double> c, G, h, A, b;
};

namespace detail {

// G (m × n, kept with the given density), a strictly feasible x0, h = G·x0 + s0, A and b = A·x0.
inline void Constraints(ReferenceGenerator& g, int n, int m, int p, double density, MatrixFC<double>& G,
                        MatrixFC<double>& h, MatrixFC<double>& A, MatrixFC<double>& b) {
    G = MatrixFC<double>(m, n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            if (g.Next() < density)
                G(i, j) = g.Uniform(-1.0, 1.0);
    std::vector<double> x0(n), s0(m);
    for (double& v : x0)
        v = g.Uniform(-1.0, 1.0);
    for (double& v : s0)
        v = g.Uniform(0.1, 1.0);
    h = MatrixFC<double>(m, 1, 0.0);
    for (int i = 0; i < m; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += G(i, j) * x0[j];
        h(i, 0) = sum + s0[i];
    }
    A = MatrixFC<double>(p, n, 0.0);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < n; ++j)
            A(i, j) = g.Uniform(-1.0, 1.0);
    b = MatrixFC<double>(p, 1, 0.0);
    for (int i = 0; i < p; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += A(i, j) * x0[j];
        b(i, 0) = sum;
    }
}

} // namespace detail

inline ReferenceQP BuildQP(std::uint64_t seed, int n, int m, int p, double density, bool diagonal) {
    ReferenceGenerator g(seed);
    ReferenceQP qp;
    qp.P = MatrixFC<double>(n, n, 0.0);
    qp.q = MatrixFC<double>(n, 1, 0.0);
    if (diagonal) {
        for (int i = 0; i < n; ++i) {
            qp.w.push_back(g.Uniform(0.5, 2.0));
            qp.P(i, i) = 2.0 * qp.w[i] * qp.w[i];
        }
    } else {
        std::vector<double> M(static_cast<std::size_t>(n) * n);
        for (double& v : M)
            v = g.Uniform(-1.0, 1.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double total = 0.0;
                for (int k = 0; k < n; ++k)
                    total += M[k * n + i] * M[k * n + j];
                qp.P(i, j) = total / n + (i == j ? 1.0 : 0.0);
            }
        for (int i = 0; i < n; ++i)
            qp.q(i, 0) = g.Uniform(-1.0, 1.0);
    }
    detail::Constraints(g, n, m, p, density, qp.G, qp.h, qp.A, qp.b);
    return qp;
}

// m random rows followed by the box |x| <= 2 (2n rows).
inline ReferenceLP BuildLP(std::uint64_t seed, int n, int m, int p, double density) {
    ReferenceGenerator g(seed);
    ReferenceLP lp;
    lp.c = MatrixFC<double>(n, 1, 0.0);
    for (int i = 0; i < n; ++i)
        lp.c(i, 0) = g.Uniform(-1.0, 1.0);
    MatrixFC<double> G, h;
    detail::Constraints(g, n, m, p, density, G, h, lp.A, lp.b);
    lp.G = MatrixFC<double>(m + 2 * n, n, 0.0);
    lp.h = MatrixFC<double>(m + 2 * n, 1, 2.0);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j)
            lp.G(i, j) = G(i, j);
        lp.h(i, 0) = h(i, 0);
    }
    for (int j = 0; j < n; ++j) {
        lp.G(m + j, j) = 1.0;
        lp.G(m + n + j, j) = -1.0;
    }
    return lp;
}

// The dense simplex's form: m rows of kinds 1, 2, 3 in turn, each satisfied by a random
// x0 >= 0, then sum(x) <= 10. A is row after row.
struct ReferenceSimplexLP {
    std::vector<double> c, A, b;
    std::vector<std::int16_t> kinds;
};

inline ReferenceSimplexLP BuildSimplexLP(std::uint64_t seed, int n, int m) {
    ReferenceGenerator g(seed);
    ReferenceSimplexLP lp;
    for (int j = 0; j < n; ++j)
        lp.c.push_back(g.Uniform(-1.0, 1.0));
    std::vector<double> x0(n);
    for (double& v : x0)
        v = g.Uniform(0.0, 1.0);
    for (int i = 0; i < m; ++i) {
        double ax = 0.0;
        for (int j = 0; j < n; ++j) {
            lp.A.push_back(g.Uniform(-1.0, 1.0));
            ax += lp.A.back() * x0[j];
        }
        const int kind = 1 + i % 3;
        const double slack = g.Uniform(0.1, 1.0);
        lp.kinds.push_back(static_cast<std::int16_t>(kind));
        lp.b.push_back(kind == 1 ? ax + slack : (kind == 2 ? ax - slack : ax));
    }
    for (int j = 0; j < n; ++j)
        lp.A.push_back(1.0);
    lp.kinds.push_back(1);
    lp.b.push_back(10.0);
    return lp;
}

struct ReferenceSolution {
    std::vector<double> x;
    double f = 0.0;
};

// The reference solution recorded under the name (the first word of its record's header).
inline ReferenceSolution LoadReference(const std::string& name) {
    for (const char* kind : {"qp", "qpdiag", "lp", "slp"})
        for (const ReferenceRecord& record : readReferenceRecords("solver_reference.txt", kind))
            if (record.words.at(0) == name)
                return {record.at("x"), record.at("f").at(0)};
    ADD_FAILURE() << "no reference solution " << name;
    return {};
}

// A column vector and a row vector of the values.
inline MatrixFC<double> Column(std::initializer_list<double> values) {
    MatrixFC<double> v(static_cast<int>(values.size()), 1);
    std::copy(values.begin(), values.end(), v.data);
    return v;
}

inline MatrixFC<double> Row(std::initializer_list<double> values) {
    MatrixFC<double> v(1, static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), v.data);
    return v;
}

} // namespace kiv_test
