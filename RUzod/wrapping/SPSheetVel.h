#pragma once
// The velocity solver of a wrapping sheet part or line segment, run after the position solver
// of the same part. The rows active at the position solution become equality rows on the
// velocities, the surface curvature at each active contact, weighted by the contact's
// multiplier, is added to the stiffness, and the time rates of the rows enter the linear term:
// minimise ½vᵀHᵥv + cᵀv subject to Ev = e.

#include "RUzod/wrapping/SPSheetPos.h"

#include <vector>

namespace RUzod {

class SPSheetVel : public SPSheetPos {
public:
    // position must outlive the solver; augLagCoef ≤ 0 switches the augmented-Lagrangian term
    // off.
    SPSheetVel(SPSheetPos* position, double augLagCoef);
    ~SPSheetVel() override;

    // Starts a step; rebuild true makes the next rows a new structure (E, Hᵥ and its inverse,
    // the multipliers), false reuses the last one with new right-hand sides and rate rows.
    virtual void ResetVelocity(bool rebuild);
    // The velocity row of position contact row k (from 1) at point (from 1): the rate vector,
    // the right-hand side and the 3 x 3 curvature M (column order) of the surface there.
    using SPSheetPos::AddContact;
    virtual void AddContact(std::int64_t row, std::int64_t point, const double rate[3], double rhs,
                            const double curvature3x3[9]);
    // A distance row on the velocities (dense, n values) with its n x n curvature.
    virtual void AddLinearConstraintVel(std::int64_t ignored, const double* row, double rhs,
                                        const double* matrix);
    // The time rate (dense row of n values) of position row k (from 0), whose column of the
    // position matrix becomes an equality row with right-hand side rhs. Equality-flagged rows
    // are not handled: a log line, and the row stays out of the problem.
    virtual void AddConstraintRate(std::int64_t k, const double* row, double rhs, const void* ignored,
                                   bool equality);
    t_ErrVal Assemble() override;
    // The velocity problem has no inequality rows to classify.
    void Classify() override {}

    SPSheetPos* position = nullptr;
    bool rebuild = true;
    double augLagCoef = 1000.0;
    LinAlg::MatrixFC<double> curvature;
    // λᵥ: one multiplier per rate row (contact rows, the zero rows of the distance rows, then
    // the rate rows), aligned with them.
    LinAlg::MatrixFC<double> multipliers;
    std::vector<int> posRowOfContact;
    std::vector<double> contactMultipliers;
    std::vector<double> rateMultipliers;
    std::vector<double> contactRhs;

private:
    RowList contactRates;
    RowList placeholders;
    RowList rates;
    RowList contactNormals;
};

} // namespace RUzod
