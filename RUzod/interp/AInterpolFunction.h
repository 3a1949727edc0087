#pragma once
// The base of Kivano's interpolation functions over N points: abscissae T and a data matrix of nOut
// rows and N columns stored row by row (component i at point j is Data[i·N + j]). Both arrays are
// borrowed: the owner keeps them alive and unchanged for the object's lifetime.

#include "RUzod/interp/AFunction.h"

namespace RUzod {

class AInterpolFunction : public AFunction {
public:
    AInterpolFunction(int N, const double* T, const double* Data, int nOut);
    ~AInterpolFunction() override = default;

    bool SetArgument(const double* args, int index) override;
    int GetOutputCount() const override { return nOut; }

    // False as soon as some T[i−1] >= T[i]; owners treat that as a fatal model error.
    virtual bool CheckMonotonic();
    // Makes x the abscissa of the following evaluations and tells whether it is accepted: the base
    // accepts [T[0], T[N−1]] widened by span·tolerance/N at each end.
    virtual bool SetX(double x);
    // The stored abscissa; after a successful curve solve the curve's abscissa at the solution.
    virtual double GetX() const { return x; }

protected:
    int nOut;
    int N;
    int Nm1;
    double x;
    const double* T;
    const double* Data;
    double span = 0.0;
    double upperBound = 0.0;
    double lowerBound = 0.0;
};

} // namespace RUzod
