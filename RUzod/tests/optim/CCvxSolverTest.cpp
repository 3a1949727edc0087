/*
 * Tests how the QP solver factorises and solves its Newton (KKT) systems, without running a whole
 * optimisation. A sparse or dense solver is built from the same dense data and wrapped in
 * closures, so one test body serves all the factorisation kinds. The order of calls matters: set
 * the scaling d, factorise, then solve, which replaces the right-hand sides by the answer. The
 * residual is computed from the problem data, not from the solver's factors. Further tests cover
 * the switch to the regularised form, resets and reused workspaces.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/optim/CNonlinearSolver_QP.h"
#include "RUzod/tests/ReferenceProblems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using kiv_test::BuildQP;
using kiv_test::ReferenceQP;
using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;

namespace {

using SparseQP = CNonlinearSolver_QP<MatrixCCS<double>, MatrixFC<double>>;
using DenseQP = CNonlinearSolver_QP<MatrixFC<double>, MatrixFC<double>>;

// Draws from the caller's generator, so the data depend on all draws made before; adding a call
// changes what later ones return. Zero rows give an empty matrix and draw nothing.
MatrixFC<double> Random(int rows, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    MatrixFC<double> m(rows, cols);
    for (int k = 0; k < m.n; ++k)
        m.data[k] = value(rng);
    return m;
}

// One KKT solver over either instance, built from dense data.
struct KKTCase {
    const char* name;
    bool sparse;
    // Read for the sparse solver only; the dense one has no use for it here.
    int factorKind;
};

std::unique_ptr<CCvxSolverBase> MakeQP(const KKTCase& c, const ReferenceQP& qp) {
    if (c.sparse) {
        // Kept under its own type until factorKind is set, and turned into the base pointer on
        // return.
        auto solver = std::make_unique<SparseQP>(MatrixCCS<double>(qp.P), qp.q, MatrixCCS<double>(qp.G), qp.h,
                                                 qp.A, qp.b);
        solver->factorKind = c.factorKind;
        return solver;
    }
    return std::make_unique<DenseQP>(qp.P, qp.q, qp.G, qp.h, qp.A, qp.b);
}

// The KKT layer's operations on either instance.
struct KKTOps {
    // Answers 0 on success and -1 when the block cannot be factorised.
    std::function<int()> factor;
    // Takes the right-hand sides in its three arguments and overwrites them with the answer, the
    // third one multiplied by d.
    std::function<void(MatrixFC<double>&, MatrixFC<double>&, MatrixFC<double>&)> solve;
    std::function<void(MatrixFC<double>&, MatrixFC<double>&, MatrixFC<double>&)> solveRefined;
    // Tells whether AᵀA has been added to the block.
    std::function<bool()> regularised;
    // Points into the solver, so it is valid only while the solver lives.
    MatrixFC<double>* d;
};

// The closures hold a plain pointer to the solver, which must therefore outlive the returned
// value.
KKTOps Ops(CCvxSolverBase& base) {
    if (auto* sparse = dynamic_cast<SparseQP*>(&base))
        return {[sparse] { return sparse->factorKKT(); },
                [sparse](auto& x, auto& y, auto& z) { sparse->solveKKT(x, y, z); },
                [sparse](auto& x, auto& y, auto& z) { sparse->solveKKTRefined(x, y, z); },
                [sparse] { return sparse->addAtA; }, &sparse->d};
    // Reached when the solver is not the sparse one. The cast is not tested, so the argument has
    // to be one of the two instances.
    auto* dense = dynamic_cast<DenseQP*>(&base);
    return {[dense] { return dense->factorKKT(); },
            [dense](auto& x, auto& y, auto& z) { dense->solveKKT(x, y, z); },
            [dense](auto& x, auto& y, auto& z) { dense->solveKKTRefined(x, y, z); },
            [dense] { return dense->addAtA; }, &dense->d};
}

// Largest |K·u + rhs| for u = (ux, uy, v ⊘ d) and the unregularised matrix K of the data.
double KKTResidual(const ReferenceQP& qp, const MatrixFC<double>& d, const MatrixFC<double>& ux,
                   const MatrixFC<double>& uy, const MatrixFC<double>& v, const MatrixFC<double>& bx,
                   const MatrixFC<double>& by, const MatrixFC<double>& bz) {
    const int m = qp.G.nRow;
    MatrixFC<double> uz(v);
    // Undoes the scaling of the third part: with d = 2 and v = 6 the unknown itself is 3.
    uz.DivideElements(d);
    // Starting from the right-hand sides and adding K·u leaves zero for an exact answer, because
    // the solvers return u with K·u = -rhs.
    MatrixFC<double> rx(bx), ry(by), rz(bz);
    // Both factors are 1, so each product is added to what the vector already holds. The first
    // block row becomes P·ux + Aᵀ·uy + Gᵀ·uz + bx.
    RUzod::LinAlg::Gemv(qp.P, ux, rx, 'N', 1.0, 1.0);
    RUzod::LinAlg::Gemv(qp.A, uy, rx, 'T', 1.0, 1.0);
    RUzod::LinAlg::Gemv(qp.G, uz, rx, 'T', 1.0, 1.0);
    RUzod::LinAlg::Gemv(qp.A, ux, ry, 'N', 1.0, 1.0);
    RUzod::LinAlg::Gemv(qp.G, ux, rz, 'N', 1.0, 1.0);
    // Completes the third block row, G·ux - d²·uz + bz, whose diagonal block has no matrix of its
    // own in the data.
    for (int i = 0; i < m; ++i)
        rz.data[i] -= d.data[i] * d.data[i] * uz.data[i];
    double largest = 0.0;
    for (const MatrixFC<double>* r : {&rx, &ry, &rz})
        for (int k = 0; k < r->n; ++k)
            largest = std::max(largest, std::fabs(r->data[k]));
    return std::isnan(largest) ? INFINITY : largest;
}

const KKTCase kCases[] = {
    {"sparse, CHOLMOD", true, 0},
    {"sparse, own LDLT", true, 1},
    {"dense", false, 0},
};

} // namespace

TEST(CCvxSolverTest, SolveKKTAnswersTheNewtonDirectionWithAndWithoutEqualityRows) {
    std::mt19937 rng(5);
    for (const KKTCase& c : kCases) {
        for (const int p : {0, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", p = " << p);
            // The seed moves with p, so the two programs differ in more than their equality rows.
            const ReferenceQP qp = BuildQP(77 + p, 12, 20, p, 0.3, false);
            std::unique_ptr<CCvxSolverBase> solver = MakeQP(c, qp);
            KKTOps ops = Ops(*solver);
            // Kept away from zero, since the residual divides by d.
            std::uniform_real_distribution<double> scale(0.1, 3.0);
            for (int i = 0; i < 20; ++i)
                ops.d->data[i] = scale(rng);
            ASSERT_EQ(ops.factor(), 0);
            // The block can be factorised as it stands, so nothing may have been added to it.
            EXPECT_FALSE(ops.regularised());
            const MatrixFC<double> bx = Random(12, 1, rng), by = Random(p, 1, rng), bz = Random(20, 1, rng);
            for (const bool refined : {false, true}) {
                // Fresh copies for each solve, because the originals are needed again for the
                // residual.
                MatrixFC<double> ux(bx), uy(by), v(bz);
                (refined ? ops.solveRefined : ops.solve)(ux, uy, v);
                EXPECT_LT(KKTResidual(qp, *ops.d, ux, uy, v, bx, by, bz), 1e-10) << refined;
            }
        }
    }
}

TEST(CCvxSolverTest, ASingularBlockSwitchesToTheRegularisedFormForGood) {
    // Variable 2 has no curvature and appears in no inequality row; the equality row covers it.
    MatrixFC<double> P(3, 3, 0.0), q(3, 1, 0.0), G(2, 3, 0.0), h(2, 1, 1.0), A(1, 3, 0.0), b(1, 1, 0.5);
    // The leading 2 x 2 part is positive definite, as 2 * 1 - 0.5 * 0.5 = 1.75, so variable 2 is
    // the sole cause of trouble.
    P(0, 0) = 2.0, P(1, 1) = 1.0, P(1, 0) = P(0, 1) = 0.5;
    G(0, 0) = 1.0, G(1, 1) = -1.0, G(1, 0) = 0.5;
    // AᵀA contributes 1.0 * 1.0 = 1 at (2, 2), where the block would otherwise hold 0.
    A(0, 0) = 0.3, A(0, 2) = 1.0;
    ReferenceQP qp{P, q, G, h, A, b, {}};
    std::mt19937 rng(9);
    for (const KKTCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCvxSolverBase> solver = MakeQP(c, qp);
        KKTOps ops = Ops(*solver);
        ops.d->data[0] = 0.7, ops.d->data[1] = 1.3;
        // The plain block fails inside this call, which then has to retry with AᵀA added and still
        // answer 0.
        ASSERT_EQ(ops.factor(), 0);
        EXPECT_TRUE(ops.regularised());
        const MatrixFC<double> bx = Random(3, 1, rng), by = Random(1, 1, rng), bz = Random(2, 1, rng);
        // The residual uses the matrix without AᵀA, so this also checks that the right-hand side
        // was adapted: the regularised system must have the solution of the original one.
        for (const bool refined : {false, true}) {
            MatrixFC<double> ux(bx), uy(by), v(bz);
            (refined ? ops.solveRefined : ops.solve)(ux, uy, v);
            EXPECT_LT(KKTResidual(qp, *ops.d, ux, uy, v, bx, by, bz), 1e-10) << refined;
        }
        // The regularised form survives a reset.
        solver->reset(true);
        // A full reset of the KKT layer clears d, as the reset test below expects, so a usable
        // scaling is put in before factorising.
        ops.d->SetSize(2, 1, 1.0);
        ASSERT_EQ(ops.factor(), 0);
        EXPECT_TRUE(ops.regularised());
    }

    // Without an equality row covering the variable even the regularised form is singular.
    MatrixFC<double> A0(1, 3, 0.0);
    // The row now touches variable 0 alone, which leaves column 2 zero in P, G and A alike.
    A0(0, 0) = 1.0;
    ReferenceQP uncovered{P, q, G, h, A0, b, {}};
    for (const KKTCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCvxSolverBase> solver = MakeQP(c, uncovered);
        KKTOps ops = Ops(*solver);
        ops.d->SetSize(2, 1, 1.0);
        EXPECT_EQ(ops.factor(), -1);
        // The flag shows that the retry was made, even though it failed as well.
        EXPECT_TRUE(ops.regularised());
    }
}

TEST(CCvxSolverTest, AFailureAfterTheFirstFactorisationIsNotRetried) {
    const ReferenceQP qp = BuildQP(31, 6, 8, 1, 0.5, false);
    for (const KKTCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCvxSolverBase> solver = MakeQP(c, qp);
        KKTOps ops = Ops(*solver);
        ops.d->SetSize(8, 1, 1.0);
        // Has to succeed first: the retry belongs to the first factorisation, and this call uses
        // it up.
        ASSERT_EQ(ops.factor(), 0);
        // An indefinite block: the first factorisation is past, so no retry.
        if (auto* sparse = dynamic_cast<SparseQP*>(solver.get()))
            for (int k = 0; k < sparse->P.Size(); ++k)
                sparse->P.values[k] *= -100.0;
        else
            dynamic_cast<DenseQP&>(*solver).P.Scale(-100.0);
        EXPECT_EQ(ops.factor(), -1);
        // The flag stays off, which tells this failure from one where AᵀA was tried.
        EXPECT_FALSE(ops.regularised());
    }
}

TEST(CCvxSolverTest, ResetRestoresTheStartingIterateAndKeepsTheMatricesWhenAskedTo) {
    const ReferenceQP qp = BuildQP(41, 5, 7, 2, 0.5, false);
    SparseQP solver(MatrixCCS<double>(qp.P), qp.q, MatrixCCS<double>(qp.G), qp.h, qp.A, qp.b);
    // Holds from construction until a run ends, so an unused solver cannot pass for a solved one.
    EXPECT_EQ(solver.status, ERR_NOT_RUN);
    EXPECT_EQ(solver.feasTol, 1e-7);
    EXPECT_EQ(solver.relTol, 1e-6);
    EXPECT_EQ(solver.maxIter, 200);
    EXPECT_EQ(solver.refineSteps, 1);
    solver.d.SetSize(7, 1, 1.0);
    ASSERT_EQ(solver.factorKKT(), 0);
    // The number of stored elements serves as the sign of whether a reset kept the matrix H.
    const int stored = solver.H.Size();
    EXPECT_GT(stored, 0);
    // Spoils the iterate and the status, so that restored values can be told from untouched ones.
    solver.x.Fill(3.0);
    solver.z.Fill(4.0);
    solver.status = t_ErrVal();

    // reset(false) on the KKT layer: the iterate and status, but not the matrices.
    solver.CCvxSolver::reset(false);
    // The start is x = 0 with s and z all ones; index 6 is the last of the 7 inequality rows.
    EXPECT_EQ(solver.x.data[0], 0.0);
    EXPECT_EQ(solver.z.data[6], 1.0);
    EXPECT_EQ(solver.s.data[6], 1.0);
    EXPECT_EQ(solver.status, ERR_NOT_RUN);
    EXPECT_EQ(solver.H.Size(), stored);
    // Still past the first factorisation, so a partial reset does not bring the retry back.
    EXPECT_FALSE(solver.firstFactor);

    // The qualified name calls the KKT layer's own reset, whatever the QP class adds to it.
    solver.CCvxSolver::reset(true);
    EXPECT_EQ(solver.H.Size(), 0);
    EXPECT_TRUE(solver.firstFactor);
    EXPECT_EQ(solver.d.data[0], 0.0);
    // A full reset must leave a factor object in place for the next factorisation to use.
    ASSERT_NE(solver.kktFactor, nullptr);
}

TEST(CCvxSolverTest, NoRefinementPassesGiveThePlainSolve) {
    std::mt19937 rng(3);
    const ReferenceQP qp = BuildQP(51, 8, 10, 2, 0.4, false);
    for (const KKTCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCvxSolverBase> solver = MakeQP(c, qp);
        // Replaces the default of one pass.
        solver->refineSteps = 0;
        KKTOps ops = Ops(*solver);
        ops.d->SetSize(10, 1, 0.8);
        ASSERT_EQ(ops.factor(), 0);
        const MatrixFC<double> bx = Random(8, 1, rng), by = Random(2, 1, rng), bz = Random(10, 1, rng);
        MatrixFC<double> x1(bx), y1(by), z1(bz), x2(bx), y2(by), z2(bz);
        ops.solve(x1, y1, z1);
        ops.solveRefined(x2, y2, z2);
        // Compared for exact equality: without passes, the refined solve must do the same
        // arithmetic as the plain one.
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(x1.data[k], x2.data[k]);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(z1.data[k], z2.data[k]);
    }
}

TEST(CCvxSolverTest, TheSparseRegularisedBlockStoresItsWholeLowerTriangle) {
    // A is all ones, so AᵀA has no zero element and fills the pattern completely.
    MatrixFC<double> P(4, 4, 0.0), q(4, 1, 0.0), G(1, 4, 0.0), h(1, 1, 1.0), A(1, 4, 1.0), b(1, 1, 1.0);
    P(0, 0) = 1.0;
    G(0, 1) = 1.0;
    SparseQP solver(MatrixCCS<double>(P), q, MatrixCCS<double>(G), h, A, b);
    solver.d.SetSize(1, 1, 1.0);
    // Variables 2 and 3 are singular without AᵀA, and AᵀA alone is rank one, so the
    // regularised block is singular as well: but its pattern is complete.
    solver.factorKKT();
    EXPECT_TRUE(solver.addAtA);
    // The lower triangle of a 4 x 4 block has 4 + 3 + 2 + 1 = 10 elements, diagonal included.
    EXPECT_EQ(solver.H.Size(), 10);
}

TEST(CCvxSolverTest, BoundRowsAddToTheDiagonalAndGeneralRowsToTheFullBlock) {
    // Rows with one element (bounds, some of them on the same variable), general rows and a row
    // without elements: the dense block built from the diagonal and the general rows answers the
    // same Newton directions as the sparse one.
    const int n = 5;
    // Of the 9 rows of G, 0 to 5 get one element, 6 and 7 several, and 8 stays empty.
    MatrixFC<double> P(n, n, 0.0), q(n, 1, 0.0), G(9, n, 0.0), h(9, 1, 1.0), A(1, n, 0.0), b(1, 1, 0.5);
    for (int i = 0; i < n; ++i) {
        P(i, i) = 0.5 + i;
        A(0, i) = 1.0 + 0.1 * i;
    }
    P(1, 0) = P(0, 1) = 0.2;
    for (int i = 0; i < n; ++i)
        G(i, i) = i % 2 == 0 ? -1.0 : 2.0;
    // A second bound on variable 2. Eliminating uz adds g² / d² per row, so at (2, 2) row 2 gives
    // 1 / 0.7² and row 5 gives 9 / 1.3²; both must be summed, not one replaced by the other.
    G(5, 2) = 3.0;
    // Rows with several elements also fill places off the diagonal, here (3, 0).
    G(6, 0) = 0.5, G(6, 3) = -1.5;
    G(7, 1) = 1.0, G(7, 2) = 1.0, G(7, 4) = -2.0;
    ReferenceQP qp{P, q, G, h, A, b, {}};
    std::mt19937 rng(33);
    MatrixFC<double> d(9, 1);
    for (int i = 0; i < 9; ++i)
        d.data[i] = 0.3 + 0.2 * i;
    const MatrixFC<double> bx = Random(n, 1, rng), by = Random(1, 1, rng), bz = Random(9, 1, rng);
    for (const KKTCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCvxSolverBase> solver = MakeQP(c, qp);
        KKTOps ops = Ops(*solver);
        // Copies the values into the existing d, so the same scaling serves all the solvers.
        ops.d->CopyValues(d);
        ASSERT_EQ(ops.factor(), 0);
        EXPECT_FALSE(ops.regularised());
        MatrixFC<double> ux(bx), uy(by), v(bz);
        ops.solve(ux, uy, v);
        EXPECT_LT(KKTResidual(qp, *ops.d, ux, uy, v, bx, by, bz), 1e-12);
        // A second factorisation with another scaling reuses the workspaces.
        for (int i = 0; i < 9; ++i)
            ops.d->data[i] = 1.0 / d.data[i];
        // Sums left over from the first factorisation would show up in the residual, which is now
        // taken with the new d.
        ASSERT_EQ(ops.factor(), 0);
        // Copied again from the right-hand sides, as the first set now holds answers.
        MatrixFC<double> ux2(bx), uy2(by), v2(bz);
        ops.solve(ux2, uy2, v2);
        EXPECT_LT(KKTResidual(qp, *ops.d, ux2, uy2, v2, bx, by, bz), 1e-12);
    }
}
