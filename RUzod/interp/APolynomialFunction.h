#pragma once
// A vector of polynomials in one abscissa with derivatives of any order: component i is
// Σ_j coef[i·nCoef + j]·x^j, in ascending powers. The coefficients are borrowed from the owner.

#include "RUzod/interp/AFunction.h"

#include <vector>

namespace RUzod {

class APolynomialFunction : public AFunction {
public:
    APolynomialFunction(int nOut, int nCoef, const double* coef);
    ~APolynomialFunction() override = default;

    bool SetArgument(const double* args, int index) override;
    // Writes the nOut values of the derivative of order r (0: the values); false for r < 0.
    bool Evaluate(double* out, int r) override;
    int GetOutputCount() const override { return nOut; }
    // Stores x and marks the table of its powers stale. Always true.
    virtual bool SetX(double x);
    virtual double GetX() const { return x; }

protected:
    // Adds rows up to r to the table of falling factorials j·(j−1)·…·(j−r+1).
    void ExtendDerivativeTable(int r);

private:
    int nOut;
    int nCoef;
    const double* coef;
    double x = 0.0;
    std::vector<double> powers;
    bool powersValid = false;
    int highestOrder = -1;
    std::vector<std::vector<double>> factors;
};

} // namespace RUzod
