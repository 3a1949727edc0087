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

#include "RUzod/wrapping/SPSheetBase.h"

#include <cstdint>
#include <vector>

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

    // One iteration: Reset; per point and surface AddContact or AddCheckRow; the distance and
    // linear rows; AddEndPoints for every string; Assemble; Solve(0); Classify;
    // CheckSeparation; MarkActivePairs; GetPoints. Points and rows are counted from 1 where
    // not said otherwise.
    // Empties every row list; capacity is the number of point x surface pairs.
    virtual void Reset(std::uint64_t capacity);
    // A non-penetration row normal·point ≤ rhs of the given point (from 1).
    virtual void AddContact(std::int64_t pair, std::int64_t point, const double normal[3], double rhs);
    // The same row, kept only for CheckSeparation.
    virtual void AddCheckRow(std::int64_t pair, std::int64_t point, const double normal[3], double rhs);
    // One sparse row over the given variables (from 0) joining points a and b (from 0).
    virtual void AddDistanceConstraint(const std::int64_t* indices, const double* values, std::int64_t count,
                                       double rhs, std::int64_t pointA, std::int64_t pointB);
    // A dense row of n values; entries of magnitude 1e-16 or less are dropped. Rows flagged as
    // equalities are collected but the position problem assembles none.
    virtual void AddLinearConstraint(const double* row, double rhs, bool equality);
    // The fixed origin and insertion of string j (from 0).
    virtual void AddEndPoints(const double origin[3], const double insertion[3], std::int64_t string);
    // A from the contact, distance and linear rows (in that order) and c from the end points.
    virtual t_ErrVal Assemble();
    // Row status: 1 active (multiplier above 1000·tolerance), 2 touching (slack below it), 0.
    virtual void Classify();
    // Copies the solution into N points of three doubles.
    virtual void GetPoints(double* points) const;
    virtual int GetRowStatus(std::int64_t row) const;
    // The normal and the three variables (from 0) of contact row `row` (from 1); an error for a
    // row outside the contacts.
    virtual t_ErrVal GetContactRow(std::int64_t row, double normal[3], std::int64_t indices[3]) const;
    // Column k (from 0) of Aᵀ or Eᵀ; "Index is out of range." beyond the last column.
    virtual t_ErrVal GetIneqColumn(std::int64_t k, const double*& values, const int*& indices,
                                   int& count) const;
    virtual t_ErrVal GetEqColumn(std::int64_t k, const double*& values, const int*& indices,
                                 int& count) const;
    // 1.0 when no check row moves more than 1000·tolerance along its row from the previous
    // points (N x 3); otherwise 0.0, with the pair of every such row flagged when flags are given.
    double CheckSeparation(const double* previous, std::int64_t* flags);
    // Flags the pair of every contact row with a non-zero status; unless contactsOnly, also
    // flags[offset + row] for the later rows with a non-zero status.
    void MarkActivePairs(std::int64_t* flags, bool contactsOnly, std::int64_t offset) const;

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

    std::uint64_t eqRowCount = 0;
    std::uint64_t rowCount = 0;
    std::uint64_t contactCount = 0;
    std::uint64_t checkCount = 0;
    std::uint64_t distanceCount = 0;
    std::uint64_t activeRowCount = 0;
    std::uint64_t nearRowCount = 0;
    // Row status of every row of A: 0 inactive, 1 active, 2 touching.
    LinAlg::MatrixFC<int> rowStatus;
    // The caller's pair number of every contact and check row.
    std::vector<std::int64_t> contactPair;
    std::vector<std::int64_t> checkPair;
    LinAlg::MatrixFC<int> penetrationFlags;
    LinAlg::MatrixFC<double> checkRhs;

protected:
    // The line form of the velocity solver: a = N, b = 1, both stiffnesses 1.0, no surfaces and
    // no stiffness matrix.
    SPSheetPos(std::uint64_t pointCount, int solverKind);

    // A group of sparse rows: values and variables by row, row starts and right-hand sides.
    struct RowList {
        std::vector<double> values;
        std::vector<int> indices;
        std::vector<int> starts{0};
        std::vector<double> rhs;
        void Clear();
        void Add(const int* idx, const double* val, int count, double r);
        std::uint64_t Count() const { return rhs.size(); }
    };
    RowList contacts;
    RowList checks;
    RowList distances;
    RowList linears;
    RowList equalities;

    // The entries of a dense row of n values whose magnitude exceeds 1e-16.
    static void SparseEntries(const double* row, int n, std::vector<int>& indices,
                              std::vector<double>& values);
    void AddPointRow(RowList& list, std::int64_t point, const double normal[3], double rhs);
    // The weights from the stored stiffnesses and grid size.
    void ComputeWeights();
    // H from the springs of every variable's neighbours (before along the string, previous
    // string, next string, after along the string), then H⁻¹; failures name the builder's
    // dimension ("2D" or "1D") in the standard error line.
    template <class Springs> void AssembleStiffness(const Springs& springs, bool line);
    void InvertStiffness(bool line);
};

// H⁻¹ of a symmetric positive definite H (its lower triangle read) into inverse (n x n),
// through a sparse Cholesky factor; throws CHOLMOD::ERR_SINGULAR on a singular H, the inverse
// left the identity then.
void InvertSpringStiffness(const LinAlg::MatrixCCS<double>& h, LinAlg::MatrixFC<double>& inverse);

} // namespace RUzod
