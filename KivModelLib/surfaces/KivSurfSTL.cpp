/*
 * Keeps a solver-side triangle surface in step with a mesh file, a scale and an optional
 * transform. Configuration loads the file's mesh and settles which transform applies; UpdateMesh
 * then compares the wanted scale and transform version with those last built, and on a difference
 * works on a fresh copy of the file's mesh. Design-variable evaluation, design counting and mesh
 * requests all go through UpdateMesh, so whichever comes first does the rebuild. The solver
 * surface borrows the arrays of the mesh in use, which fixes the order in which old surface and
 * old copy are released.
 */
#include "KivModelLib/surfaces/KivSurfSTL.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/surfaces/KivFunSurface.h"
#include "KivModelLib/surfaces/KivSurfFile.h"
#include "KivModelLib/surfaces/STLLandmarks.h"
#include "KivStd/functions/KivFunTransform3D.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivPick.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/STLSurface.h"
#include "RUzod/geometry/StlScanning.h"

#include <algorithm>

KivSurfSTL::KivSurfSTL(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSurface(owner, name, std::move(spec)),
      m_fileName(CreateMember<KivSurfFileVar>(this, "FileName", InitDemand::Obligatory, EvalMoment::Const)),
      m_scale(CreateMember<KivVec3>(this, "ScaleXYZ", InitDemand::Optional, EvalMoment::DesignVar)),
      m_getVertices(
          CreateMember<KivFunSurfVertices>(this, "GetVertices", InitDemand::Denied, EvalMoment::NotDefined)),
      m_transformPick(KivPick<KivFunTransform3D, KivPick_PickPolicy<KivFunTransform3D>>::Create(this)) {
    m_getVertices->FollowOwnerValue(m_scale);
    GetDesignCounter().AddValueDependency(m_scale);
    GetExpectedMembers().Expect(KivFunTransform3D::GetRuntimeClass(), 0, 1, 0);
    // ScaleXYZ is optional; unit factors equal the initial m_builtScale, so an unset scale needs
    // no copy of the mesh.
    for (int k = 0; k < 3; ++k)
        m_scale->Data()[k] = 1.0;
}

KivSurfSTL::~KivSurfSTL() = default;

void KivSurfSTL::GetParamLowerBounds(double* q) const {
    std::fill(q, q + 4, 0.0);
}

// With 12 triangles the index runs to 11. Without triangles it stops at 0, whereas
// GetElementIndexUpperBound then answers -1.
void KivSurfSTL::GetParamUpperBounds(double* q) const {
    q[0] = static_cast<double>(std::max(m_triangleCount - 1, 0));
    std::fill(q + 1, q + 4, 1.0);
}

std::string KivSurfSTL::DescribeSource() const {
    const std::u16string name = m_fileName->GetMeshCount() > 0 ? m_fileName->GetSourceFileName(0) : u"";
    return name.empty() ? std::string() : "surface file '" + RUzod::SurfaceFilePath(name).string() + "'";
}

void KivSurfSTL::ConfigureHook() {
    KivSurface::ConfigureHook();
    // The load must precede GetMesh(0), which is null until the entry is loaded.
    m_fileName->DoLoadPostProcess();
    m_activeMesh = m_fileName->GetMesh(0);
    // Unit scale and version -1 describe the file's mesh as loaded. A transform's version other
    // than -1 therefore makes the first UpdateMesh build a copy.
    m_builtScale = {1.0, 1.0, 1.0};
    m_builtTransformVersion = -1;
    KivFunTransform3D* transform = m_transformPick->GetSize() > 0 ? m_transformPick->GetAt(0) : nullptr;
    // The identity question is settled here; UpdateMesh only tests the pointer.
    m_transform = transform != nullptr && !transform->IsIdentity() ? transform : nullptr;
    if (m_transform != nullptr) {
        GetDesignCounter().AddValueDependency(&m_transform->GetUpdFunData());
        m_getVertices->FollowOwnerValue(&m_transform->GetUpdFunData());
    }
}

void KivSurfSTL::CountDesignUpdate() {
    // Counts the rebuilds since the last count, whichever update made them.
    UpdateMesh();
    // UpdateMesh may return false here because an earlier evaluation already rebuilt. If that
    // raised the count from 1 to 2, the comparison with 1 still notices it.
    if (m_changeCount == m_countedChanges)
        return;
    m_countedChanges = m_changeCount;
    KivSurface::CountDesignUpdate();
}

std::uint32_t KivSurfSTL::EvaluateMembersAtMoment(EvalMoment moment) {
    // The members come first, so that UpdateMesh reads the new scale.
    const std::uint32_t result = KivSurface::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar)
        UpdateMesh();
    return result;
}

bool KivSurfSTL::MomentHook(EvalMoment moment) {
    return KivSurface::MomentHook(moment) || moment == EvalMoment::DesignVar;
}

bool KivSurfSTL::ReevaluationHook(EvalMoment moment) {
    const bool answer = KivSurface::ReevaluationHook(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    EvaluateMembersAtMoment(EvalMoment::DesignVar);
    return true;
}

bool KivSurfSTL::UpdateMesh() {
    RUzod::CKivSurfFile_Implementation* fileMesh = m_fileName->GetMesh(0);
    if (fileMesh == nullptr)
        return false;
    const double* scale = m_scale->Data().DoubleElements();
    const std::array<double, 3> wanted{scale[0], scale[1], scale[2]};
    const std::int64_t version = m_transform != nullptr ? m_transform->GetUpdFunData().Data()[0] : -1;
    const bool rebuilt = wanted != m_builtScale || version != m_builtTransformVersion;
    // Owns the new copy until the old surface is gone. Moving the pointer later leaves the mesh at
    // its address, so m_activeMesh stays valid.
    std::unique_ptr<RUzod::CKivSurfFile_Implementation> modified;
    if (rebuilt) {
        m_builtScale = wanted;
        m_builtTransformVersion = version;
        if (wanted == std::array<double, 3>{1.0, 1.0, 1.0} && m_transform == nullptr) {
            // Back at the file's own scale: its mesh is used again.
            m_activeMesh = fileMesh;
        } else {
            // Starts from the file's mesh, so scales don't accumulate: 2 followed by 3 gives 3,
            // not 6. The transform sees vertices already scaled, and UpdateGeometry waits for
            // their final positions.
            modified = std::make_unique<RUzod::CKivSurfFile_Implementation>(*fileMesh);
            modified->Scale(wanted.data());
            if (m_transform != nullptr)
                modified->TransformByFunction(m_transform->PointMap());
            modified->UpdateGeometry();
            m_activeMesh = modified.get();
        }
    }
    // The first call builds a surface even when scale and transform are unchanged.
    if (GetSolverSurface() != nullptr && !rebuilt)
        return false;
    RUzod::CKivSurfFile_Implementation& mesh = *m_activeMesh;
    m_vertexCount = mesh.GetNumVertices();
    m_triangleCount = mesh.GetNumTriangles();
    SetSolverSurface(STLLandmarks::MeshSurface(mesh, mesh.GetOrientation()));
    // The old copy goes only after the surface that borrowed its arrays.
    if (rebuilt && modified != nullptr)
        m_modifiedMesh = std::move(modified);
    else if (rebuilt)
        m_modifiedMesh.reset();
    ++m_changeCount;
    return true;
}

// A rebuild can free the previous copy, so callers should ask again rather than keep an earlier
// pointer.
RUzod::CKivSurfFile* KivSurfSTL::GetCurrentMesh() {
    UpdateMesh();
    return GetActiveMesh();
}

bool KivSurfSTL::CheckOpenSurface() {
    const bool open = m_activeMesh != nullptr && m_activeMesh->HasOpenEdges();
    if (open)
        ANoticeMechSystem_OpenSurface(this, "Hole in surface found.").Report(__FILE__, __LINE__);
    return open;
}

bool KivSurfSTL::CheckDegenerateTriangles() {
    const bool degenerate = m_activeMesh != nullptr && m_activeMesh->HasDegenerateTriangles();
    if (degenerate)
        AWarningMechSystem_DegenerateTriangles(this, "Degenerate triangels found.")
            .Report(__FILE__, __LINE__);
    return degenerate;
}

int KivSurfSTL::GetElementIndexLowerBound(double* bound) const {
    if (bound != nullptr)
        *bound = 0.0;
    return 0;
}

// Before the first build the count is 0 and the answer -1, an empty range.
int KivSurfSTL::GetElementIndexUpperBound(double* bound) const {
    if (bound != nullptr)
        *bound = static_cast<double>(m_triangleCount - 1);
    return m_triangleCount - 1;
}

void KivSurfSTL::PointAt(double* point, int triangle, const double* w) const {
    const double q[4] = {static_cast<double>(triangle), w[0], w[1], w[2]};
    if (AMech::Surface* surface = GetSolverSurface())
        surface->GetPoint(point, q);
}

// The vertex data is reached through the barycentric type; with no surface, or one of another
// type, data stays untouched.
void KivSurfSTL::VertexDataAt(double* data, int triangle, const double* w) const {
    const double q[4] = {static_cast<double>(triangle), w[0], w[1], w[2]};
    if (auto* surface = dynamic_cast<AMech::STLSurfacebarycentric*>(GetSolverSurface()))
        surface->GetVertexData(data, q);
}
