/*
 * Wraps a residual and a Jacobian given as lambdas in a three-unknown system that counts its
 * evaluations, and builds two such systems with known roots. Each evaluation runs its lambda at
 * the current x and leaves the result in the inherited residual or in matrices reached through
 * inherited pointers. Counters and recorded points accumulate over the object's life, since
 * nothing here resets them.
 */
#pragma once
// Small analytic equation systems with known roots for the nonlinear-equation solver tests.

#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/optim/CNonLinEqWithJac.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kiv_test {

// Three unknowns, three equations, dense or sparse analytic Jacobian (full 3 x 3 pattern).
class AnalyticSystem : public RUzod::Opt::CNonLinEqWithJac {
public:
    using Residual = std::function<bool(const double* x, double* f)>;
    using Jacobian = std::function<void(const double* x, double* jRowMajor)>;

    AnalyticSystem(bool sparse, Residual residualFn, Jacobian jacobianFn)
        : CNonLinEqWithJac(3, 3, sparse), residualFunction(std::move(residualFn)),
          jacobianFunction(std::move(jacobianFn)), dense(3, 3, 0.0) {
        if (sparse) {
            // Three stored entries per column, zeros included, so the pattern stays fixed and
            // later evaluations only overwrite values.
            const int colPtr[] = {0, 3, 6, 9};
            const int rows[] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
            const double zeros[9] = {};
            compressed = RUzod::LinAlg::MatrixCCS<double>(3, 3, 9, colPtr, rows, zeros);
            jacSparse = &compressed;
        } else {
            jacDense = &dense;
        }
    }

    bool EvalResidual() override {
        // Counted before the call, so evaluations that report failure count too.
        ++residualEvaluations;
        return residualFunction(x.data(), residual.data);
    }

    bool EvalJacobianAnalytic() override {
        ++jacobianEvaluations;
        jacobianPoints.push_back({x[0], x[1], x[2]});
        // Left uninitialised: the lambda must write all nine entries, zeros included.
        double j[9];
        jacobianFunction(x.data(), j);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                dense(r, c) = j[3 * r + c];
                // Row-major input goes to column-major storage: row 1, column 2 is read from j[5]
                // and written to values[7].
                if (sparse)
                    compressed.values[3 * c + r] = j[3 * r + c];
            }
        return true;
    }

    // The inherited Jacobian pointer refers to a member of this object, so a copy would point into
    // the original.
    AnalyticSystem(const AnalyticSystem&) = delete;
    AnalyticSystem& operator=(const AnalyticSystem&) = delete;

    void OnResidualEvaluated() override { ++iterations; }

    int residualEvaluations = 0;
    int jacobianEvaluations = 0;
    // The points of the Jacobian evaluations, and the solvers' outer iterations.
    std::vector<std::array<double, 3>> jacobianPoints;
    int iterations = 0;

private:
    Residual residualFunction;
    Jacobian jacobianFunction;
    RUzod::LinAlg::MatrixFC<double> dense;
    RUzod::LinAlg::MatrixCCS<double> compressed;
};

// exp(x0) = 2, x1^3 + x1 = 2, x2 + x0*x1 = 3: the single root (ln 2, 1, 3 - ln 2).
inline std::unique_ptr<AnalyticSystem> SmoothSystem(bool sparse) {
    // The equations solve in sequence: x0 from the first, x1 from the second, whose derivative
    // 3*x1^2 + 1 is never zero, then x2. The Jacobian is therefore lower triangular and invertible
    // everywhere.
    return std::make_unique<AnalyticSystem>(
        sparse,
        [](const double* x, double* f) {
            f[0] = std::exp(x[0]) - 2.0;
            f[1] = x[1] * x[1] * x[1] + x[1] - 2.0;
            f[2] = x[2] + x[0] * x[1] - 3.0;
            return true;
        },
        [](const double* x, double* j) {
            const double rows[9] = {std::exp(x[0]), 0, 0, 0, 3 * x[1] * x[1] + 1, 0, x[1], x[0], 1};
            std::copy(rows, rows + 9, j);
        });
}
inline const double smoothRoot[3] = {std::log(2.0), 1.0, 3.0 - std::log(2.0)};

// atan(x0) = 0, atan(x1 - x0) = 0, x2 - x0 = 0: root 0; plain Newton diverges from x0 = 2.
inline std::unique_ptr<AnalyticSystem> ArctanSystem(bool sparse) {
    return std::make_unique<AnalyticSystem>(
        sparse,
        [](const double* x, double* f) {
            // A full Newton step from x0 = 2 gives 2 - 1.107 * 5, about -3.54, farther from the
            // root than the start.
            f[0] = std::atan(x[0]);
            f[1] = std::atan(x[1] - x[0]);
            f[2] = x[2] - x[0];
            // atan stays finite even for infinite arguments, so the unknowns themselves are tested
            // to report a diverged iterate.
            return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
        },
        [](const double* x, double* j) {
            const double a = 1.0 / (1.0 + x[0] * x[0]);
            const double b = 1.0 / (1.0 + (x[1] - x[0]) * (x[1] - x[0]));
            const double rows[9] = {a, 0, 0, -b, b, 0, -1, 0, 1};
            std::copy(rows, rows + 9, j);
        });
}
// A start for ArctanSystem with x0 = 2, from which plain Newton diverges.
inline const double arctanStart[3] = {2.0, -1.0, 3.0};

} // namespace kiv_test
