#pragma once
// Recruitment problems of the min-max strict tests, built from a seed by the same generator as
// tools/make_minmax_reference.py, which solved them by a sequence of linear programs into
// tests/data/minmax_reference.txt.

#include "RUzod/tests/RecruitmentRecords.h"
#include "RUzod/tests/ReferenceProblems.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_test {

// nM muscles (x >= 0), nF free reactions, nP reactions x >= 0, nN reactions x <= 0, m equations;
// with nB > 1 the equations fall apart into nB independent blocks (variable j and equation i in
// the blocks j % nB and i % nB).
struct MinMaxRecord {
    int nM = 0, nF = 0, nP = 0, nN = 0, m = 0;
    MatrixFC<double> w, A, b;
    // Lower bounds (muscles and non-negative reactions at 0) and upper bounds (non-positive
    // reactions at 0), in ascending variable order.
    MatrixFC<double> lowerVal, upperVal;
    MatrixFC<int> lowerIdx, upperIdx;

    int Variables() const { return nM + nF + nP + nN; }
};

inline MinMaxRecord BuildMinMaxRecord(std::uint64_t seed, int nM, int nF, int nP, int nN, int m, int nB = 1) {
    ReferenceGenerator g(seed);
    MinMaxRecord r;
    r.nM = nM, r.nF = nF, r.nP = nP, r.nN = nN, r.m = m;
    const int n = r.Variables();
    r.w = MatrixFC<double>(n, 1, 0.0);
    for (int i = 0; i < nM; ++i)
        r.w.data[i] = g.Uniform(0.5, 2.0);
    r.A = MatrixFC<double>(m, n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            const double a = g.Uniform(-1.0, 1.0);
            r.A(i, j) = i % nB == j % nB ? a : 0.0;
        }
    std::vector<double> x0;
    for (int i = 0; i < nM; ++i)
        x0.push_back(g.Uniform(0.1, 1.0));
    for (int i = 0; i < nF; ++i)
        x0.push_back(g.Uniform(-1.0, 1.0));
    for (int i = 0; i < nP; ++i)
        x0.push_back(g.Uniform(0.1, 1.0));
    for (int i = 0; i < nN; ++i)
        x0.push_back(-g.Uniform(0.1, 1.0));
    r.b = MatrixFC<double>(m, 1, 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            r.b.data[i] += r.A(i, j) * x0[j];
    std::vector<int> lower, upper;
    for (int i = 0; i < nM; ++i)
        lower.push_back(i);
    for (int i = 0; i < nP; ++i)
        lower.push_back(nM + nF + i);
    for (int i = 0; i < nN; ++i)
        upper.push_back(nM + nF + nP + i);
    r.lowerVal = MatrixFC<double>(static_cast<int>(lower.size()), 1, 0.0);
    r.lowerIdx = MatrixFC<int>(static_cast<int>(lower.size()), 1, 0);
    std::copy(lower.begin(), lower.end(), r.lowerIdx.data);
    r.upperVal = MatrixFC<double>(static_cast<int>(upper.size()), 1, 0.0);
    r.upperIdx = MatrixFC<int>(static_cast<int>(upper.size()), 1, 0);
    std::copy(upper.begin(), upper.end(), r.upperIdx.data);
    return r;
}

// The record of a reference line "@minmax <seed> <nM> <nF> <nP> <nN> <m> <nB> <degenerate>".
inline MinMaxRecord BuildMinMaxRecord(const ReferenceRecord& ref) {
    return BuildMinMaxRecord(static_cast<std::uint64_t>(ref.integer(0)), ref.integer(1), ref.integer(2),
                             ref.integer(3), ref.integer(4), ref.integer(5), ref.integer(6));
}

// The record as the study would hand it to a criterion, and the muscles' weights.
inline std::unique_ptr<HandRecord> HandRecordOf(const MinMaxRecord& r, std::vector<double>& muscleWeights) {
    std::vector<int> kinds;
    kinds.insert(kinds.end(), static_cast<std::size_t>(r.nM), DArid::kMuscle);
    kinds.insert(kinds.end(), static_cast<std::size_t>(r.nF), DArid::kReactionFree);
    kinds.insert(kinds.end(), static_cast<std::size_t>(r.nP), DArid::kReactionNonNegative);
    kinds.insert(kinds.end(), static_cast<std::size_t>(r.nN), DArid::kReactionNonPositive);
    std::vector<double> rowMajor;
    for (int i = 0; i < r.m; ++i)
        for (int j = 0; j < r.Variables(); ++j)
            rowMajor.push_back(r.A(i, j));
    muscleWeights.assign(r.w.data, r.w.data + r.nM);
    return std::make_unique<HandRecord>(std::move(kinds), r.m, std::move(rowMajor),
                                        std::vector<double>(r.b.data, r.b.data + r.m));
}

// The weighted activities w_i·|x_i| of the muscles, largest first.
inline std::vector<double> SortedWeightedActivities(const MinMaxRecord& r, const MatrixFC<double>& x) {
    std::vector<double> a;
    for (int i = 0; i < r.nM; ++i)
        a.push_back(r.w.data[i] * std::fabs(x.data[i]));
    std::sort(a.rbegin(), a.rend());
    return a;
}

// The largest |A·x - b|.
inline double EquilibriumResidual(const MatrixFC<double>& A, const MatrixFC<double>& b,
                                  const MatrixFC<double>& x) {
    double largest = 0.0;
    for (int i = 0; i < A.nRow; ++i) {
        double r = -b.data[i];
        for (int j = 0; j < A.nCol; ++j)
            r += A(i, j) * x.data[j];
        largest = std::max(largest, std::fabs(r));
    }
    return largest;
}

} // namespace kiv_test
