#include "RUzod/sparse/KluAnalysis.h"

#include <algorithm>

namespace RUzod::KluAnalysis {

namespace {

// klu_analyze with the search held to `budget` times the entries (0: no limit); the search's
// work, or a negative number when it reached the limit.
klu_symbolic* AnalyseWithin(double budget, std::size_t n, const int* starts, const int* columns,
                            klu_common& common, double& work) {
    common.maxwork = budget;
    common.work = 0.0;
    // klu_analyze only reads the pattern.
    klu_symbolic* symbolic =
        klu_analyze(static_cast<int>(n), const_cast<int*>(starts), const_cast<int*>(columns), &common);
    common.maxwork = 0.0;
    work = common.work;
    return symbolic;
}

} // namespace

std::vector<int> RowsByLastColumn(std::size_t n, const int* starts, const int* columns) {
    std::vector<int> order(n);
    std::vector<int> last(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = static_cast<int>(i);
        last[i] = starts[i + 1] > starts[i] ? columns[starts[i + 1] - 1] : -1;
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return last[a] < last[b]; });
    return order;
}

klu_symbolic* Analyse(std::size_t n, const int* starts, const int* columns, klu_common& common,
                      double& work) {
    klu_symbolic* symbolic = AnalyseWithin(kTransversalWorkBudget, n, starts, columns, common, work);
    if (symbolic == nullptr || work >= 0.0)
        return symbolic;
    klu_free_symbolic(&symbolic, &common);

    const std::vector<int> order = RowsByLastColumn(n, starts, columns);
    std::vector<int> orderedStarts(n + 1, 0);
    std::vector<int> orderedColumns;
    orderedColumns.reserve(static_cast<std::size_t>(starts[n]));
    for (std::size_t k = 0; k < n; ++k) {
        const auto row = static_cast<std::size_t>(order[k]);
        orderedColumns.insert(orderedColumns.end(), columns + starts[row], columns + starts[row + 1]);
        orderedStarts[k + 1] = static_cast<int>(orderedColumns.size());
    }
    symbolic = AnalyseWithin(kTransversalWorkBudget, n, orderedStarts.data(), orderedColumns.data(), common,
                             work);
    if (symbolic != nullptr && work >= 0.0) {
        // The analysis's k-th column (a row of the pattern) is row order[Q[k]] as given; nothing
        // else in it depends on where a row is listed.
        for (std::size_t k = 0; k < n; ++k)
            symbolic->Q[k] = order[static_cast<std::size_t>(symbolic->Q[k])];
        return symbolic;
    }
    if (symbolic != nullptr)
        klu_free_symbolic(&symbolic, &common);
    return AnalyseWithin(0.0, n, starts, columns, common, work);
}

} // namespace RUzod::KluAnalysis
