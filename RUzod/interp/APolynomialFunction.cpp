/*
 * Evaluates the polynomials and their derivatives from two tables filled on demand. The powers of
 * x are rebuilt at the first need after a SetX, while the factors from differentiation depend only
 * on the order and so survive a change of x. Evaluate brings both up to date, then sums over the
 * coefficients, which it reads through the borrowed pointer on each call.
 */
#include "RUzod/interp/APolynomialFunction.h"

#include <algorithm>

namespace RUzod {

APolynomialFunction::APolynomialFunction(int nOut, int nCoef, const double* coef)
    : nOut(nOut), nCoef(std::max(nCoef, 0)), coef(coef), powers(static_cast<std::size_t>(this->nCoef), 0.0) {}

bool APolynomialFunction::SetArgument(const double* args, int index) {
    return index == 0 && SetX(args[0]);
}

bool APolynomialFunction::SetX(double xIn) {
    x = xIn;
    powersValid = false;
    return true;
}

void APolynomialFunction::ExtendDerivativeTable(int r) {
    if (factors.empty()) {
        factors.emplace_back(static_cast<std::size_t>(nCoef), 1.0);
    }
    while (static_cast<int>(factors.size()) <= r) {
        const int order = static_cast<int>(factors.size());
        const std::vector<double>& previous = factors.back();
        std::vector<double> row(static_cast<std::size_t>(nCoef), 0.0);
        // Each row is the previous one times one more factor: for j = 3 the rows 0 to 3 hold 1, 3,
        // 3·2 = 6 and 6·1 = 6. Entries with j < order stay zero.
        for (int j = order; j < nCoef; ++j) {
            row[j] = (j - order + 1) * previous[j];
        }
        factors.push_back(std::move(row));
    }
    highestOrder = std::max(highestOrder, r);
}

bool APolynomialFunction::Evaluate(double* out, int r) {
    if (r < 0) {
        return false;
    }
    // This also catches nCoef = 0, so powers[0] exists below.
    if (r >= nCoef) {
        // Every term is differentiated away; no table is needed.
        std::fill_n(out, std::max(nOut, 0), 0.0);
        return true;
    }
    if (!powersValid) {
        powers[0] = 1.0;
        for (int j = 1; j < nCoef; ++j) {
            powers[j] = powers[j - 1] * x;
        }
        powersValid = true;
    }
    if (r > highestOrder) {
        ExtendDerivativeTable(r);
    }
    const std::vector<double>& F = factors[r];
    for (int i = 0; i < nOut; ++i) {
        const double* c = coef + static_cast<long>(i) * nCoef;
        double sum = 0.0;
        for (int j = r; j < nCoef; ++j) {
            sum += c[j] * powers[j - r] * F[j];
        }
        out[i] = sum;
    }
    return true;
}

} // namespace RUzod
