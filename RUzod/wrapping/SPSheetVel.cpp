/*
 * Sets up the velocity problem that follows a solved position problem: the position rows become
 * equalities, and their multipliers weight the curvature and the rate rows. A rebuild collects
 * rows and curvature and inverts a new stiffness matrix. A reuse keeps all of that and takes only
 * new rates and right-hand sides, so it must repeat the same rows in the same order. In both cases
 * ResetVelocity comes first, then the Add calls, then Assemble.
 */
#include "RUzod/wrapping/SPSheetVel.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CNonlinearSolver_QP_const.h"

#include <cmath>
#include <ostream>

namespace RUzod {

// The base constructor assumes a single string, so the real grid shape is copied over it here. The
// position solver is read again by the Add calls and Assemble and has to stay alive, with its
// solution, until then.
SPSheetVel::SPSheetVel(SPSheetPos* pos, double coef)
    : SPSheetPos(pos->pointCount, pos->solverKind), position(pos), augLagCoef(coef) {
    axialCount = pos->axialCount;
    lateralCount = pos->lateralCount;
    stiffnessLat = pos->stiffnessLat;
    stiffnessLong = pos->stiffnessLong;
    latWeight = pos->latWeight;
    longWeight = pos->longWeight;
    surfaceCount = pos->surfaceCount;
    const int n = LinAlg::CheckedSize(3 * pointCount);
    curvature.SetSize(n, n, 0.0);
    longSprings = pos->longSprings;
    latSprings = pos->latSprings;
    ResetVelocity(true);
}

SPSheetVel::~SPSheetVel() = default;

// On reuse the normals, row entries, curvature and contact multipliers survive, as do the equality
// matrix and the inverse. Rates, right-hand sides and the linear term start afresh either way.
void SPSheetVel::ResetVelocity(bool rebuildFlag) {
    rebuild = rebuildFlag;
    const int n = LinAlg::CheckedSize(3 * pointCount);
    if (rebuild) {
        activeVariable.SetSize(n, 1, 0);
        activeCount = 0;
        contactMultipliers.clear();
        rateMultipliers.clear();
        posRowOfContact.clear();
        contactNormals.Clear();
        distances.Clear();
        linears.Clear();
        equalities.Clear();
        distanceCount = 0;
        curvature.SetSize(n, n, 0.0);
    }
    contactRhs.clear();
    // Clears just the right-hand sides and keeps the row entries, so on reuse Count() restarts at
    // 0 and grows again with each call.
    distances.rhs.clear();
    linears.rhs.clear();
    qpSolver.reset();
    reducedSolver.reset();
    contactRates.Clear();
    rates.Clear();
    placeholders.Clear();
    if (!rebuild)
        rateMultipliers.clear();
    linearTerm->SetSize(n, 1, 0.0);
    solution->SetSize(n, 1, 0.0);
    ineqMultipliers->SetSize(0, 1);
    slacks->SetSize(0, 1);
    eqRowCount = 0;
    contactCount = 0;
}

// row is the contact's number in the position solver and point its grid point, both from 1. On
// reuse neither row nor m is read; the n-th call is matched with the n-th contact of the rebuild.
void SPSheetVel::AddContact(std::int64_t row, std::int64_t point, const double rate[3], double rhs,
                            const double m[9]) {
    const auto q = static_cast<std::uint64_t>(point - 1);
    const int idx[3] = {static_cast<int>(q), static_cast<int>(q + pointCount),
                        static_cast<int>(q + 2 * pointCount)};
    contactRates.Add(idx, rate, 3, 0.0);
    for (const int v : idx)
        MarkActive(static_cast<std::uint64_t>(v));
    if (rebuild) {
        // Contacts come first in the position solver's A, so a contact's number is also its index
        // among the multipliers.
        const double lambda = position->ineqMultipliers->data[row - 1];
        posRowOfContact.push_back(static_cast<int>(row - 1));
        // m is stored by columns: with lambda = 2 and m[3] = 0.5, the entry in row 0, column 1 of
        // the point's block grows by 1.
        for (int i = 0; i < 3; ++i)
            for (int l = 0; l < 3; ++l)
                curvature(idx[i], idx[l]) += lambda * m[i + 3 * l];
        contactMultipliers.push_back(lambda);
        double normal[3];
        std::int64_t vars[3];
        position->GetContactRow(row, normal, vars);
        const int nidx[3] = {static_cast<int>(vars[0]), static_cast<int>(vars[1]), static_cast<int>(vars[2])};
        contactNormals.Add(nidx, normal, 3, 0.0);
    }
    contactRhs.push_back(rhs);
    ++contactCount;
}

// The row itself goes into the equalities, while its rate row is a placeholder of zeros that keeps
// the multipliers aligned.
void SPSheetVel::AddLinearConstraintVel(std::int64_t, const double* row, double rhs, const double* matrix) {
    const int n = static_cast<int>(3 * pointCount);
    std::vector<int> idx;
    std::vector<double> val;
    SparseEntries(row, n, idx, val);
    const int count = static_cast<int>(idx.size());
    if (rebuild) {
        const double r = 0.0;
        distances.Add(idx.data(), val.data(), count, rhs);
        // Add has already stored the right-hand side; it is taken back because the shared push
        // below stores it for both modes.
        distances.rhs.pop_back();
        std::vector<double> zeros(idx.size(), 0.0);
        placeholders.Add(idx.data(), zeros.data(), count, r);
        // Added as given, with no multiplier applied, and over the full n x n matrix.
        for (int e = 0; e < n * n; ++e)
            curvature.data[e] += matrix[e];
        ++distanceCount;
    } else {
        std::vector<double> zeros(idx.size(), 0.0);
        placeholders.Add(idx.data(), zeros.data(), count, 0.0);
    }
    // Kept per row in rebuilds and reuses alike.
    distances.rhs.push_back(rhs);
    for (const int v : idx)
        MarkActive(static_cast<std::uint64_t>(v));
}

// k is the row of the position solver's A counted from 0, unlike the contact numbers. An equality
// is logged and dropped.
void SPSheetVel::AddConstraintRate(std::int64_t k, const double* row, double rhs, const void*,
                                   bool equality) {
    if (equality) {
        GetLogStream() << "Sorry, linear equality constraints are not handled yet" << std::endl;
        return;
    }
    const int n = static_cast<int>(3 * pointCount);
    std::vector<int> idx;
    std::vector<double> val;
    SparseEntries(row, n, idx, val);
    rates.Add(idx.data(), val.data(), static_cast<int>(idx.size()), 0.0);
    // Fetched on reuse as well, since ResetVelocity clears these multipliers in both modes, unlike
    // those of the contacts.
    rateMultipliers.push_back(position->ineqMultipliers->data[k]);
    if (rebuild) {
        const double* values = nullptr;
        const int* vars = nullptr;
        int count = 0;
        // The equality is the position row itself, copied from column k of Aᵀ; the row passed in
        // is only its rate.
        if (position->GetIneqColumn(k, values, vars, count).IsEmpty()) {
            linears.Add(vars, values, count, rhs);
            linears.rhs.pop_back();
            for (int e = 0; e < count; ++e)
                MarkActive(static_cast<std::uint64_t>(vars[e]));
        }
    }
    linears.rhs.push_back(rhs);
}

// Order matters throughout: the equality rows, their right-hand sides and the multipliers all run
// contacts, distances, linears. A singular matrix is returned as an error here, not thrown, and
// the steps after it are skipped.
t_ErrVal SPSheetVel::Assemble() {
    const int n = LinAlg::CheckedSize(3 * pointCount);
    const std::uint64_t q = contactNormals.Count() + distances.Count() + linears.Count();
    eqRowCount = q;
    const int qi = LinAlg::CheckedSize(q);
    if (rebuild) {
        std::vector<int> starts{0};
        std::vector<int> idx;
        std::vector<double> val;
        for (const RowList* list : {&contactNormals, &distances, &linears})
            for (std::uint64_t k = 0; k + 1 < list->starts.size(); ++k) {
                for (int e = list->starts[k]; e < list->starts[k + 1]; ++e) {
                    idx.push_back(list->indices[e]);
                    val.push_back(list->values[e]);
                }
                starts.push_back(static_cast<int>(idx.size()));
            }
        eqRowsT = std::make_unique<LinAlg::MatrixCCS<double>>(n, qi, LinAlg::CheckedSize(val.size()),
                                                              starts.data(), idx.data(), val.data());
        eqRows = eqRowsT->Transposed();
        eqRowsDense = eqRows->ToDense();
        // Whatever adds curvature also adds a row, so without rows the curvature is zero and the
        // position solver's H and inverse can be copied without a new factorisation.
        if (q > 0) {
            LinAlg::MatrixFC<double> hv(curvature);
            const std::unique_ptr<LinAlg::MatrixFC<double>> h = position->stiffness->ToDense();
            hv.AddElements(*h);
            // Adds augLagCoef·EᵀE. A single row (1, −1) with a coefficient of 10 adds 10 to both
            // diagonal entries and −10 to the two beside them.
            if (augLagCoef > 0.0) {
                const LinAlg::MatrixFC<double>& e = *eqRowsDense;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        double sum = 0.0;
                        for (int r = 0; r < qi; ++r)
                            sum += e(r, i) * e(r, j);
                        hv(i, j) += augLagCoef * sum;
                    }
            }
            stiffness = std::make_unique<LinAlg::MatrixCCS<double>>(hv);
            stiffnessInverse = std::make_unique<LinAlg::MatrixFC<double>>(0, 0);
            try {
                InvertSpringStiffness(*stiffness, *stiffnessInverse);
            } catch (const t_ErrVal&) {
                return ERR_SP_VELOCITY_STIFFNESS;
            }
        } else {
            stiffness = std::make_unique<LinAlg::MatrixCCS<double>>(*position->stiffness);
            stiffnessInverse = std::make_unique<LinAlg::MatrixFC<double>>(*position->stiffnessInverse);
        }
    }
    // λᵥ aligned with the rate rows: the contacts, a zero for every distance row (its rate row
    // holds zeros), then the rate rows.
    multipliers.SetSize(LinAlg::CheckedSize(contactRates.Count() + placeholders.Count() + rates.Count()), 1,
                        0.0);
    int at = 0;
    // A contact beyond those of the last rebuild gets multiplier 0.
    for (std::uint64_t k = 0; k < contactRates.Count(); ++k)
        multipliers.data[at++] = k < contactMultipliers.size() ? contactMultipliers[k] : 0.0;
    at += static_cast<int>(placeholders.Count());
    for (const double l : rateMultipliers)
        multipliers.data[at++] = l;

    eqRhs->SetSize(qi, 1, 0.0);
    int r = 0;
    for (const std::vector<double>* rhs : {&contactRhs, &distances.rhs, &linears.rhs})
        for (const double v : *rhs)
            if (r < qi)
                eqRhs->data[r++] = v;
    double* c = linearTerm->data;
    if (q > 0) {
        if (augLagCoef > 0.0)
            for (int k = 0; k < qi; ++k)
                for (int e = eqRowsT->colPtr[k]; e < eqRowsT->colPtr[k + 1]; ++e)
                    c[eqRowsT->rowIdx[e]] -= augLagCoef * eqRowsT->values[e] * eqRhs->data[k];
        // row runs on across the three lists, in the same order in which the multipliers were laid
        // out.
        int row = 0;
        for (const RowList* list : {&contactRates, &placeholders, &rates})
            for (std::uint64_t k = 0; k < list->Count(); ++k, ++row)
                for (int e = list->starts[k]; e < list->starts[k + 1]; ++e)
                    c[list->indices[e]] -= list->values[e] * multipliers.data[row];
    }
    linearTerm->Scale(-1.0);
    // Every velocity row is an equality, so the inequality side is emptied.
    eqMultipliers->SetSize(qi, 1, 0.0);
    ineqMultipliers->SetSize(0, 1);
    slacks->SetSize(0, 1);
    rowStatus.SetSize(0, 1);
    nearRowCount = 0;
    ineqRowsT = std::make_unique<LinAlg::MatrixCCS<double>>(n, 0, 0);
    ineqRows = std::make_unique<LinAlg::MatrixCCS<double>>(0, n, 0);
    ineqRhs->SetSize(0, 1);
    // Catches variables that only a rate row touches, which AddConstraintRate does not mark
    // itself.
    for (int v = 0; v < n; ++v)
        if (c[v] != 0.0)
            MarkActive(static_cast<std::uint64_t>(v));
    return t_ErrVal();
}

} // namespace RUzod
