/*
 * Morphs points by a radial-basis map fitted between source and target surfaces, with landmarks
 * taken from the surfaces and not given by the model. At the Const moment the meshes from files
 * are copied and scaled. BuildSurfaceLandmarks, the evaluation of "_UpdSurfaces", gathers the
 * current meshes, compares them with its snapshots and picks landmarks from the source vertices.
 * TransformPoint calls Fit when the update counter has moved, and Fit finds the landmarks' targets
 * and solves for the weights. Fit relies on the pick, the target snapshot and the box points, so
 * BuildSurfaceLandmarks has to run first.
 */
#include "KivModelLib/transforms/KivFunTransform3DSTL.h"

#include "KivModelLib/surfaces/KivSurfFile.h"
#include "KivModelLib/surfaces/KivSurfSTL.h"
#include "KivModelLib/transforms/KivFunTransform3DRBF.h"
#include "KivModelLib/transforms/KivStyleBoundingBox.h"
#include "KivModelLib/transforms/KivStyleRBFFun.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/Surface.h"
#include "core/LogTarget.h"

#include <vtkPoints.h>
#include <vtkSmartPointer.h>

#include <string>

using RUzod::LinAlg::MatrixFC;

namespace {

// The difference up to which a surface counts as equal to its snapshot. A larger value would leave
// the landmarks and the fit unchanged for small movements.
constexpr double kSurfaceTolerance = 1e-5;
constexpr const char* kFitFailed =
    "Construction of RBF transform has failed. Please check input parameters and surfaces!";

[[noreturn]] void Refuse(KivObject* object, const char* text) {
    RaiseFatal(KivErrorInObject_IncompleteCodedError(object, text, AUsrIO::FatalError));
}

// A member matrix of rows of three numbers.
KivMatrix* CreateRowsMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment) {
    auto* matrix = CreateMember<KivMatrix>(owner, name, demand, moment);
    matrix->Data().SetDimension(3, 1);
    return matrix;
}

KivVec3* CreateScaleMember(KivFolder* owner, const char* name) {
    auto* scale = CreateMember<KivVec3>(owner, name, InitDemand::Optional, EvalMoment::Const);
    for (int k = 0; k < 3; ++k)
        scale->Data()[k] = 1.0;
    return scale;
}

// Copies of the file's meshes, each scaled by the factors.
void ScaledCopies(KivSurfFile& files, const KivVec3& scale,
                  std::vector<std::unique_ptr<RUzod::CKivSurfFile>>& out) {
    out.clear();
    for (int i = 0; i < files.GetMeshCount(); ++i) {
        RUzod::CKivSurfFile* mesh = files.GetMesh(i);
        if (mesh == nullptr)
            continue;
        // The copy is scaled and the loaded mesh left alone. Otherwise a second evaluation would
        // scale it again, and a factor of 2 would become 4.
        std::unique_ptr<RUzod::CKivSurfFile> copy = RUzod::CKivSurfFile::Clone(*mesh);
        copy->Scale(scale.Data().DoubleElements());
        copy->UpdateGeometry();
        out.push_back(std::move(copy));
    }
}

// The meshes as a list of views.
STLLandmarks::Meshes Views(const std::vector<std::unique_ptr<RUzod::CKivSurfFile>>& meshes) {
    // The views own nothing and hold until the list behind them is cleared or refilled.
    STLLandmarks::Meshes views;
    for (const auto& mesh : meshes)
        views.push_back(mesh.get());
    return views;
}

// Makes `snapshot` copies of the meshes.
void TakeSnapshot(const STLLandmarks::Meshes& meshes,
                  std::vector<std::unique_ptr<RUzod::CKivSurfFile>>& snapshot) {
    // Clearing frees the old copies first, so the meshes handed in must not be views of the same
    // snapshot.
    snapshot.clear();
    for (RUzod::CKivSurfFile* mesh : meshes)
        snapshot.push_back(RUzod::CKivSurfFile::Clone(*mesh));
}

int Rows(const KivMatrix& matrix) {
    return matrix.Data().GetRank() > 0 ? matrix.Data().GetSize(0) : 0;
}

void CopyRows(const MatrixFC<double>& from, int count, MatrixFC<double>& to, int first) {
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            to(first + i, c) = from(i, c);
}

} // namespace

KivFunTransform3DSTL::KivFunTransform3DSTL(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunTransform3D(owner, name, std::move(spec)),
      m_rbfDef(CreateMember<KivStyleRBFFun>(this, "RBFDef", InitDemand::Optional, EvalMoment::Const)),
      m_fileName0(CreateMember<KivSurfFile>(this, "FileName0", InitDemand::Optional, EvalMoment::Const)),
      m_scale0(CreateScaleMember(this, "ScaleXYZ0")),
      m_surfaceObjects0(
          CreateMember<KivObjectPtrArray>(this, "SurfaceObjects0", InitDemand::Optional, EvalMoment::Const)),
      m_updSurfaces(KivIntVar::CreateMember(this, "_UpdSurfaces", InitDemand::Denied, EvalMoment::DesignVar,
                                            AccessLevel::System)),
      m_fileName1(CreateMember<KivSurfFile>(this, "FileName1", InitDemand::Optional, EvalMoment::Const)),
      m_scale1(CreateScaleMember(this, "ScaleXYZ1")),
      m_surfaceObjects1(
          CreateMember<KivObjectPtrArray>(this, "SurfaceObjects1", InitDemand::Optional, EvalMoment::Const)),
      m_numPoints(CreateMember<KivIntVar>(this, "NumPoints", InitDemand::Obligatory, EvalMoment::Const)),
      m_closestPointMatching(CreateMember<KivSwitchVar>(this, "UseClosestPointMatchingOnOff",
                                                        InitDemand::Optional, EvalMoment::Const)),
      m_surfaceCorrespondence(CreateMember<KivSwitchVar>(this, "UseSurfaceCorrespondence",
                                                         InitDemand::Optional, EvalMoment::Const)),
      m_polynomDegree(
          CreateMember<KivIntVar>(this, "PolynomDegree", InitDemand::Optional, EvalMoment::Const)),
      m_polynomCoefs(CreateRowsMember(this, "PolynomCoefs", InitDemand::Optional, EvalMoment::DesignVar)),
      m_boundingBox(
          CreateMember<KivStyleBoundingBox>(this, "BoundingBox", InitDemand::Optional, EvalMoment::Const)),
      m_boundingBoxPoints(
          CreateRowsMember(this, "BoundingBoxPoints", InitDemand::Denied, EvalMoment::DesignVar)),
      m_boundingBoxOnOff(
          CreateMember<KivSwitchVar>(this, "BoundingBoxOnOff", InitDemand::Optional, EvalMoment::Const)) {
    m_updSurfaces->Data()[0] = 0;
    GetUpdFunData().GetMemberSpec().SetEvalMoment(EvalMoment::DesignVar);
    // The default is a map without a polynomial part, since a negative degree gives zero terms.
    m_polynomDegree->Data()[0] = -1;
    m_closestPointMatching->SetOn(true);
    m_surfaceCorrespondence->SetOn(true);
    m_boundingBoxOnOff->SetOn(false);

    // TransformPoint refits only when this counter's value changes, so an input of the fit that is
    // not linked here could change while the old weights stay in use.
    KivIntVar& counter = GetUpdFunData();
    for (KivValue* member : std::initializer_list<KivValue*>{
             &m_rbfDef->GetType(), &m_rbfDef->GetParam(), &m_boundingBox->GetType(),
             &m_boundingBox->GetScaleXYZ(), &m_boundingBox->GetDivisionFactorXYZ(), m_fileName0, m_scale0,
             m_surfaceObjects0, m_fileName1, m_scale1, m_surfaceObjects1, m_numPoints, m_polynomDegree,
             m_polynomCoefs, m_boundingBoxOnOff, m_boundingBoxPoints, m_closestPointMatching,
             m_surfaceCorrespondence, m_updSurfaces})
        counter.AddValueDependency(member);

    m_updSurfaces->AddValueDependency(m_surfaceObjects0);
    m_updSurfaces->AddValueDependency(m_surfaceObjects1);
    m_updSurfaces->SetEvaluationFunction(this, &KivFunTransform3DSTL::BuildSurfaceLandmarks);
    // The box points get no evaluation function of their own: BuildSurfaceLandmarks fills them
    // while it evaluates "_UpdSurfaces", and the second dependency ties them to that run.
    m_boundingBoxPoints->AddValueDependency(m_boundingBoxOnOff);
    m_boundingBoxPoints->AddValueDependency(m_updSurfaces);
}

KivFunTransform3DSTL::~KivFunTransform3DSTL() = default;

bool KivFunTransform3DSTL::MomentHook(EvalMoment moment) {
    if (moment == EvalMoment::DesignVar) {
        PolyDegree = m_polynomDegree->Data()[0];
        // Three powers per degree and a constant: degree 2 gives 7 terms, degree 0 gives 1, and a
        // negative degree none.
        PolyTermCount = PolyDegree >= 0 ? 3 * PolyDegree + 1 : 0;
        if (!m_polynomCoefs->IsDefinedInModel()) {
            m_polynomCoefs->Data().SetDimensions(std::vector<std::int32_t>{PolyTermCount, 3});
            for (int i = 0; i < m_polynomCoefs->Data().GetCount(); ++i)
                m_polynomCoefs->Data()[i] = 0.0;
        }
        if (!m_surfaceObjects0->IsDefinedInModel() && !m_fileName0->IsDefinedInModel())
            Refuse(this,
                   "Missing source surface objects/filenames. Please use SurfaceObjects0 or FileName0 to "
                   "provide surfaces.");
        if (!m_surfaceObjects1->IsDefinedInModel() && !m_fileName1->IsDefinedInModel())
            Refuse(this,
                   "Missing target surface objects/filenames. Please use SurfaceObjects1 or FileName1 to "
                   "provide surfaces.");
        // A null entry fails the cast too and is refused. Past this check SurfaceObjects, which
        // skips such entries without a word, leaves none out.
        const struct {
            KivObjectPtrArray* list;
            const char* text;
        } lists[] = {{m_surfaceObjects0, "SurfacesObjects0 objects need to belong to the KivSurfSTL class."},
                     {m_surfaceObjects1, "SurfacesObjects1 objects need to belong to the KivSurfSTL class."}};
        for (const auto& list : lists)
            for (int i = 0; i < list.list->Data().GetCount(); ++i)
                if (dynamic_cast<KivSurfSTL*>(list.list->GetObjectAt(i)) == nullptr)
                    Refuse(this, list.text);
        // Without a landmark the stride through the source vertices means nothing.
        if (m_numPoints->Data()[0] < 1)
            Refuse(m_numPoints, "NumPoints must be at least 1.");
        return true;
    }
    return moment == EvalMoment::RuntimeVar;
}

bool KivFunTransform3DSTL::ReevaluationHook(EvalMoment moment) {
    return moment == EvalMoment::DesignVar;
}

std::uint32_t KivFunTransform3DSTL::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivFunTransform3D::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::Const) {
        // The post-processing of the files comes before the copies below, which take the meshes as
        // they are at that time.
        for (KivSurfFile* files : {m_fileName0, m_fileName1})
            if (files->IsDefinedInModel())
                files->DoLoadPostProcess();
        ScaledCopies(*m_fileName0, *m_scale0, ScaledSourceFiles);
        ScaledCopies(*m_fileName1, *m_scale1, ScaledTargetFiles);
        // These links wait until the Const moment because the surfaces are known only once the
        // object lists have been evaluated. They let a design change of a surface reach
        // "_UpdSurfaces" and so BuildSurfaceLandmarks.
        for (KivObjectPtrArray* list : {m_surfaceObjects0, m_surfaceObjects1})
            for (KivSurfSTL* surface : SurfaceObjects(*list))
                m_updSurfaces->AddValueDependency(&surface->GetDesignCounter());
        for (KivFunTransform3D* transform : GetPreTransforms())
            m_updSurfaces->AddValueDependency(&transform->GetUpdFunData());
        // Fit and TransformPoint both work from these stored values, so the weights are applied
        // with the kernel and degree they were solved for.
        KernelCode = m_rbfDef->KernelType();
        PolyDegree = m_polynomDegree->Data()[0];
        PolyTermCount = PolyDegree >= 0 ? 3 * PolyDegree + 1 : 0;
    }
    if (moment == EvalMoment::DesignVar) {
        // With surface correspondence on, the numbers of objects must agree by themselves; the
        // full lists, file meshes included, are compared only under closest-point matching. Two
        // file meshes against one, without objects, are then refused, yet pass that check under
        // node-to-node matching.
        const int sourceObjects = m_surfaceObjects0->Data().GetCount();
        const int targetObjects = m_surfaceObjects1->Data().GetCount();
        const STLLandmarks::Meshes sources = CurrentSurfaces(ScaledSourceFiles, *m_surfaceObjects0);
        const STLLandmarks::Meshes targets = CurrentSurfaces(ScaledTargetFiles, *m_surfaceObjects1);
        // Node-to-node matching compares totals over the surfaces, not surface by surface: sources
        // of 100 and 50 vertices meet the condition with targets of 75 and 75.
        if (!m_closestPointMatching->IsOn() &&
            STLLandmarks::VertexTotal(sources) != STLLandmarks::VertexTotal(targets))
            Refuse(m_closestPointMatching,
                   "Node to node correspondence requires matching number of vertices. "
                   "Please use UseClosestPointMatchingOnOff = On.");
        // Matched surface couples need a target for every source surface, files included.
        if (m_surfaceCorrespondence->IsOn() &&
            (sourceObjects != targetObjects ||
             (m_closestPointMatching->IsOn() && sources.size() != targets.size())))
            Refuse(m_surfaceCorrespondence,
                   "Number of source and target surfaces needs to match to use this option");
    }
    return result;
}

void KivFunTransform3DSTL::AddMemberDependencies(KivValue& dependent, bool add) {
    if (!add)
        return;
    for (KivValue* member : std::initializer_list<KivValue*>{
             m_fileName0, m_fileName1, m_numPoints, m_surfaceObjects0, m_surfaceObjects1,
             &m_rbfDef->GetType(), &m_rbfDef->GetParam(), m_polynomDegree})
        dependent.AddDependency(member);
}

std::vector<KivSurfSTL*> KivFunTransform3DSTL::SurfaceObjects(const KivObjectPtrArray& objects) {
    std::vector<KivSurfSTL*> surfaces;
    for (int i = 0; i < objects.Data().GetCount(); ++i)
        if (auto* surface = dynamic_cast<KivSurfSTL*>(objects.GetObjectAt(i)))
            surfaces.push_back(surface);
    return surfaces;
}

// File meshes come first, then the objects in their listed order. Surface couples and vertex
// numbers both follow this order, so source and target lists have to be built the same way.
STLLandmarks::Meshes KivFunTransform3DSTL::CurrentSurfaces(const OwnedMeshes& files,
                                                           const KivObjectPtrArray& objects) const {
    STLLandmarks::Meshes meshes = Views(files);
    for (KivSurfSTL* surface : SurfaceObjects(objects)) {
        surface->UpdateMesh();
        if (RUzod::CKivSurfFile* mesh = surface->GetActiveMesh())
            meshes.push_back(mesh);
    }
    return meshes;
}

void KivFunTransform3DSTL::BuildSurfaceLandmarks() {
    SourceChanged = TargetChanged = true;
    STLLandmarks::Meshes sources = CurrentSurfaces(ScaledSourceFiles, *m_surfaceObjects0);
    const STLLandmarks::Meshes targets = CurrentSurfaces(ScaledTargetFiles, *m_surfaceObjects1);
    if (!GetPreTransforms().empty()) {
        if (PretransformedSources.size() != sources.size()) {
            TakeSnapshot(sources, PretransformedSources);
        } else {
            // The reused copies are reset to the untransformed meshes. Without that each run would
            // transform the result of the one before, and a shift of 1 would grow to 2.
            for (std::size_t i = 0; i < sources.size(); ++i)
                PretransformedSources[i]->CopyFrom(*sources[i]);
        }
        for (const auto& mesh : PretransformedSources) {
            // Each pre-transform works on the result of the one before it, so their order in the
            // list matters.
            for (KivFunTransform3D* transform : GetPreTransforms())
                mesh->TransformByFunction(transform->PointMap());
            mesh->UpdateGeometry();
        }
        sources = Views(PretransformedSources);
    }
    // The comparison is with the last snapshot taken, not with the last run, so slow drift adds
    // up: vertices moving 4e-6 per run pass at 4e-6 and 8e-6 and count as changed at 1.2e-5.
    SourceChanged = !STLLandmarks::SurfacesWithin(sources, Views(SourceSnapshot), kSurfaceTolerance);
    if (SourceChanged)
        TakeSnapshot(sources, SourceSnapshot);
    TargetChanged = !STLLandmarks::SurfacesWithin(targets, Views(TargetSnapshot), kSurfaceTolerance);
    if (TargetChanged)
        TakeSnapshot(targets, TargetSnapshot);
    if (!SourceChanged && !TargetChanged)
        return;

    const STLLandmarks::Meshes snapshot = Views(SourceSnapshot);
    if (STLLandmarks::VertexTotal(snapshot) == 0)
        Refuse(this, "The source surfaces have no vertices to take landmarks from.");
    BoxPointCount = 0;
    if (m_boundingBoxOnOff->IsOn()) {
        const std::vector<float> coordinates = STLLandmarks::PointSet(snapshot);
        auto points = vtkSmartPointer<vtkPoints>::New();
        // Setting another type replaces the coordinate array, so the type is set before the points
        // are counted out.
        points->SetDataTypeToFloat();
        points->SetNumberOfPoints(static_cast<vtkIdType>(coordinates.size() / 3));
        for (std::size_t i = 0; i < coordinates.size() / 3; ++i)
            points->SetPoint(static_cast<vtkIdType>(i), coordinates[3 * i], coordinates[3 * i + 1],
                             coordinates[3 * i + 2]);
        std::vector<double> box;
        m_boundingBox->BoxPoints(points, box);
        BoxPointCount = static_cast<int>(box.size() / 3);
        AFloatData& data = m_boundingBoxPoints->Data();
        data.SetDimensions(std::vector<std::int32_t>{BoxPointCount, 3});
        for (int i = 0; i < 3 * BoxPointCount; ++i)
            data[i] = box[static_cast<std::size_t>(i)];
    }
    // The pick can hold fewer landmarks than requested: 500 asked of 300 vertices become 300, with
    // a warning.
    m_pick = STLLandmarks::PickSourceLandmarks(snapshot, m_numPoints->Data()[0]);
    if (m_pick.Reduced())
        LogTargets::System.Warning.Log("Number of requested landmarks (" + std::to_string(m_pick.Requested) +
                                       ") exceeds number of source surface vertices (" +
                                       std::to_string(m_pick.VertexTotal) + "). Using the latter one.\n");
    // The counter is raised last, when landmarks and box points are complete.
    ++m_updSurfaces->Data()[0];
}

void KivFunTransform3DSTL::Fit() {
    const int n = m_pick.Points.nRow;
    MatrixFC<double> landmarkTargets;
    if (m_closestPointMatching->IsOn()) {
        // The owning list keeps the surfaces alive while the search works with the bare pointers.
        std::vector<std::unique_ptr<AMech::Surface>> owned;
        std::vector<AMech::Surface*> surfaces;
        for (const auto& mesh : TargetSnapshot) {
            owned.push_back(STLLandmarks::MeshSurface(*mesh));
            surfaces.push_back(owned.back().get());
        }
        if (!STLLandmarks::ClosestPointTargets(landmarkTargets, m_pick.Points, surfaces, m_pick.Counts,
                                               m_surfaceCorrespondence->IsOn()))
            KivErrorInObject_IncompleteCodedError(this, kFitFailed, AUsrIO::Error).Report(__FILE__, __LINE__);
    } else {
        // The stride is the one used for picking the source landmarks, so landmark i and its
        // target carry the same vertex number.
        STLLandmarks::NodeTargets(landmarkTargets, Views(TargetSnapshot), m_pick.Stride, n);
    }
    // The smaller count keeps the loop below within the rows the member has. With the box off, m
    // is 0 and the fit has surface landmarks alone.
    const int m = m_boundingBoxOnOff->IsOn() ? std::min(BoxPointCount, Rows(*m_boundingBoxPoints)) : 0;
    Centres.SetSize(n + m, 3);
    Targets.SetSize(n + m, 3);
    CopyRows(m_pick.Points, n, Centres, 0);
    CopyRows(landmarkTargets, std::min(n, landmarkTargets.nRow), Targets, 0);
    const double* box = m_boundingBoxPoints->Data().DoubleElements();
    // Box points are centre and target at once, so the map holds them in place. With n = 100 and m
    // = 8 they fill rows 100 to 107.
    for (int i = 0; i < m; ++i)
        for (int c = 0; c < 3; ++c)
            Centres(n + i, c) = Targets(n + i, c) = box[3 * i + c];
    // For 108 centres and degree 1 the solution has 112 rows, split into 108 weights and 4
    // polynomial coefficients. Weight row i belongs to row i of Centres, so the two must change
    // together.
    if (!RBFFitWeights(Centres, Targets, KernelCode, m_rbfDef->GetParam().Data()[0], PolyDegree, Weights,
                       PolyCoefs))
        KivErrorInObject_IncompleteCodedError(this, kFitFailed, AUsrIO::Error).Report(__FILE__, __LINE__);
}

void KivFunTransform3DSTL::TransformPoint(double* out, const double* in, KivMonoFunction*) {
    // One fit serves the points that follow until the counter changes. FittedVersion is set after
    // Fit, so a fit that is broken off is tried again at the next point.
    const int version = GetUpdFunData().Data()[0];
    if (version != FittedVersion) {
        Fit();
        FittedVersion = version;
    }
    RBFMapPoint(Centres, Weights, PolyCoefs, KernelCode, m_rbfDef->GetParam().Data()[0], PolyDegree, in, out);
}
