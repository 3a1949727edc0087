#pragma once
// The position solver of a wrapping sheet part or line segment: a grid of axialCount x
// lateralCount points, lateralCount strings side by side with axialCount interior points each
// between their origin and insertion. Point (i, j) has index p = i·b + j (b = lateralCount);
// its coordinates are the variables p, p + N and p + 2N of the n = 3N variables.
//
// The points are held together by linear springs along every string (one from the origin to
// the first point and one from the last point to the insertion included) and between
// neighbouring strings. The spring energy Σ ½·k·|Δ|² has the constant Hessian H, built once at
// construction together with its full inverse.

#include "RUzod/SPSheetBase.h"

#include <cstdint>

namespace RUzod {

class SPSheetPos : public SPSheetBase {
public:
    // Sheet constructor. longRatios, when given, is an (a+1) x b table and latRatios an
    // a x (b-1) table, both read row by row. Throws ERR_SP_POSITION_STIFFNESS when the
    // stiffness matrix is singular.
    SPSheetPos(std::uint64_t axialCount, std::uint64_t lateralCount, double stiffnessLong,
               double stiffnessLat, std::uint64_t surfaceCount, int solverKind, const double* longRatios,
               const double* latRatios);
    ~SPSheetPos() override;

    // The stiffness builders; each replaces H and H⁻¹. On a singular H the builder writes the
    // failure to standard error and throws ERR_SP_POSITION_STIFFNESS; H keeps the new matrix
    // and H⁻¹ stays the identity then.
    // A single string: every spring (N + 1)·1.0.
    virtual void BuildLineStiffness();
    // Every longitudinal spring longWeight and every lateral one latWeight.
    virtual void BuildUniformSheetStiffness();
    // Uniform springs scaled by the factors of the links (first[k], second[k]) between
    // neighbouring points (0-based point indices, earlier point first). A lateral link adds
    // factor·b·stiffnessLong to its spring; longitudinal springs without a link keep factor 1.
    virtual void BuildSheetStiffnessWithLinks(const std::int64_t* first, const std::int64_t* second,
                                              const double* factor, std::int64_t count);
    // The springs of the spring tables.
    virtual void BuildSheetStiffness();

    double stiffnessLat = 1.0;
    double stiffnessLong = 1.0;
    double latWeight = 0.0;
    double longWeight = 0.0;
    std::uint64_t pointCount = 0;
    std::uint64_t axialCount = 0;
    std::uint64_t lateralCount = 0;
    std::uint64_t surfaceCount = 0;
    // Entry (i, j): the spring between points (i, j) and (i, j+1); a x (b-1).
    LinAlg::MatrixFC<double> latSprings;
    // Entry (i, j): the spring ending at axial position i of string j; row 0 starts at the
    // origin, row a ends at the insertion; (a+1) x b.
    LinAlg::MatrixFC<double> longSprings;

private:
    // The weights from the stored stiffnesses and grid size.
    void ComputeWeights();
    // H from the springs of every variable's neighbours (before along the string, previous
    // string, next string, after along the string), then H⁻¹; failures name the builder's
    // dimension ("2D" or "1D") in the standard error line.
    template <class Springs> void AssembleStiffness(const Springs& springs, bool line);
    void InvertStiffness(bool line);
};

} // namespace RUzod
