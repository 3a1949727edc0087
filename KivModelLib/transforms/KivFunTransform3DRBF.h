#pragma once
// The radial-basis morphing transforms of a model: a smooth map that carries source landmarks
// ("Points0") onto target landmarks ("Points1") and every other point along with them, for
// example to scale a bone mesh onto a subject's landmarks:
//
//   KivFunTransform3DRBF Morph = {
//     Points0 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
//     Points1 = {{0, 0, 0}, {1.1, 0, 0}, {0, 1.2, 0}, {0, 0, 0.9}};
//     PolynomDegree = 1;
//     RBFDef = { Type = RBF_ThinPlate; };
//   };
//   Morph({0.5, 0.5, 0})
//
// The map is f(q) = Σ w_i φ(|q − c_i|) + p(q)·A: a radial basis function φ ("RBFDef") about
// each centre c_i (the source landmarks after the pre-transforms, and with "BoundingBoxOnOff"
// the points of "BoundingBox", which stay in place), plus a polynomial of degree "PolynomDegree"
// (1, x, y, z, x², y², z², ...; none for a negative degree). Without "Points1" a model gives the
// weights "RBFCoefs" and the polynomial coefficients "PolynomCoefs" itself. The fit is redone
// whenever a landmark, the kernel or the box changes; KivFunTransform3DRBFdyn refits as its
// landmarks follow the model's positions.
//
// Its class operations "Export landmarks" and "Import target landmarks" write the source
// landmarks with their names and descriptions to an XML file and read target landmarks back.

#include "KivStd/functions/KivFunTransform3D.h"
#include "RUzod/linalg/MatrixFC.h"

#include <string>

class AClassOperations;
class IADataList;
class KivMatrix;
class KivStringArray;
class KivStyleBoundingBox;
class KivStyleRBFFun;
class KivSwitchVar;

// The kernel φ of code `code` (RBFKernelCode) at the squared distance s, with parameter c.
double RBFKernel(int code, double s, double c);
// K(i, j) = φ(|A_i − B_j|²) for every row i of A and j of B (rows of three coordinates); K must
// already have the rows of A and the rows of B as columns.
void RBFKernelMatrix(RUzod::LinAlg::MatrixFC<double>& k, const RUzod::LinAlg::MatrixFC<double>& a,
                     const RUzod::LinAlg::MatrixFC<double>& b, int code, double c);
// For d ≥ 0: B becomes rows(Q) × (3d + 1): 1, then the k-th powers of x, y and z for k = 1..d.
// Nothing for d < 0.
void RBFPolynomialBasis(RUzod::LinAlg::MatrixFC<double>& b, const RUzod::LinAlg::MatrixFC<double>& q, int d);
// Fits the interpolation of the targets Y (N × 3) at the centres X (N × 3): S (N + P rows, 3
// columns) holds the kernel weights, then the P = 3d + 1 polynomial coefficients (none for
// d < 0). Answers LAPACK's status (0 on success).
int RBFFit(const RUzod::LinAlg::MatrixFC<double>& x, const RUzod::LinAlg::MatrixFC<double>& y, int code,
           double c, int d, RUzod::LinAlg::MatrixFC<double>& s);
// RBFFit, its solution split into the kernel weights (one row per centre) and the polynomial
// coefficients; false when LAPACK reports a failure or a coefficient is not a number.
bool RBFFitWeights(const RUzod::LinAlg::MatrixFC<double>& x, const RUzod::LinAlg::MatrixFC<double>& y,
                   int code, double c, int d, RUzod::LinAlg::MatrixFC<double>& weights,
                   RUzod::LinAlg::MatrixFC<double>& polyCoefs);
// The fitted map at q: Σ_i φ(|q − x_i|²) · weight row i, plus the polynomial of degree d with
// the coefficients' rows (as many as there are).
void RBFMapPoint(const RUzod::LinAlg::MatrixFC<double>& x, const RUzod::LinAlg::MatrixFC<double>& weights,
                 const RUzod::LinAlg::MatrixFC<double>& polyCoefs, int code, double c, int d, const double* q,
                 double* out);

class KivFunTransform3DRBF : public KivFunTransform3D {
    KIV_RUNTIME_CLASS(KivFunTransform3DRBF)
    // `transformMoment`: the moment of the landmark-dependent members (DesignVar here, PosVar
    // for the dynamic variant).
    KivFunTransform3DRBF(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                         EvalMoment transformMoment = EvalMoment::DesignVar);
    ~KivFunTransform3DRBF() override;

    // At DesignVar the coefficient members the model left out become zeros of the fitting
    // shape; at RuntimeVar the names and descriptions it left out become empty texts.
    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;
    // At Const the kernel, the degree and whether targets are given; at the transform's moment
    // the checks of the landmark and coefficient counts; at RuntimeVar those of the names and
    // descriptions.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The landmarks, the kernel and the degree, then the targets when given, else the
    // coefficients.
    void AddMemberDependencies(KivValue& dependent, bool add) override;
    // Refits when "UpdFunData" changed since the last fit, then maps the point.
    void TransformPoint(double* out, const double* in, KivMonoFunction* caller) override;

    // The evaluation of "Points0Pretransformed": "Points0" through the pre-transforms.
    void ComputePretransformedPoints();
    // The evaluation of "BoundingBoxPoints": the box points of the pre-transformed landmarks,
    // with "BoundingBoxOnOff" and targets given.
    void ComputeBoundingBoxPoints();

    // The class operations of a folder, then "Export landmarks" and "Import target landmarks"
    // (argument -f, the file; without it the user is asked).
    AClassOperations* GetClassOperations() override;
    // Writes "Points0" with "PointNames" and "PointDescriptions" as an XML landmark file; false
    // (with a message) without landmarks or when the file cannot be written.
    bool ExportLandmarks(const std::string& path);
    // Reads target landmarks into "Points1" (and descriptions): by position when the file names
    // no point, otherwise by name, changing only the rows it names. False, with a message, for a
    // file that is not a landmark file of this transform.
    bool ImportLandmarks(const std::string& path);

    KivMatrix& GetPoints0() const { return *m_points0; }
    KivMatrix& GetPoints1() const { return *m_points1; }
    KivMatrix& GetPoints0Pretransformed() const { return *m_points0Pretransformed; }
    KivStringArray& GetPointNames() const { return *m_pointNames; }
    KivStringArray& GetPointDescriptions() const { return *m_pointDescriptions; }
    EvalMoment GetTransformMoment() const { return TransformMoment; }

private:
    void ExportOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
    void ImportOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
    void FitCoefficients();
    // Two lines on the log, then the fatal error on `member`.
    void RefuseCount(KivObject* member, const std::string& first, const std::string& second,
                     const char* text);

    // --- The model's members ----------------------------------------------------------------
    KivStyleRBFFun* m_rbfDef;
    KivMatrix* m_points0;
    KivMatrix* m_points0Pretransformed;
    KivMatrix* m_rbfCoefs;
    KivIntVar* m_polynomDegree;
    KivMatrix* m_polynomCoefs;
    KivStringArray* m_pointNames;
    KivStringArray* m_pointDescriptions;
    KivMatrix* m_points1;
    KivStyleBoundingBox* m_boundingBox;
    KivSwitchVar* m_boundingBoxOnOff;
    KivMatrix* m_boundingBoxPoints;

    // --- Taken at the Const moment ----------------------------------------------------------
    EvalMoment TransformMoment;
    int KernelCode = 3;
    int PolyDegree = -1;
    int PolyTermCount = 0;
    int LandmarkCount = 0;
    bool HasTargets = false;
    bool BoxPointsValid = false;

    // --- The fit and one mapping (sized in place) -------------------------------------------
    RUzod::LinAlg::MatrixFC<double> Centres, Targets, Weights, PolyCoefs;
};

// The radial-basis transform whose landmarks follow the model's positions: it refits at every
// step in which they moved.
class KivFunTransform3DRBFdyn : public KivFunTransform3DRBF {
    KIV_RUNTIME_CLASS(KivFunTransform3DRBFdyn)
    KivFunTransform3DRBFdyn(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
