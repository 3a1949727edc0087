/*
 * Presents a triangle mesh read from a file as a surface for the solver, optionally scaled along
 * each axis. ConfigureHook takes the file's mesh, and each evaluation at the DesignVar moment ends
 * in UpdateMesh, which hands the solver a new surface when there is none yet or the scale has
 * changed. The active mesh is either the file's own or a scaled copy kept here, and the mesh
 * checks look at that one. A surface point is addressed by four parameters: a triangle index and
 * three weights.
 */
#include "KivModelLib/KivSurfSTL.h"

#include "KivModelLib/KivFunSurface.h"
#include "KivModelLib/KivSurfFile.h"
#include "KivModelLib/MechanicalMessages.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "RUzod/KivSurfFile.h"
#include "RUzod/STLSurface.h"

#include <algorithm>

KivSurfSTL::KivSurfSTL(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSurface(owner, name, std::move(spec)),
      m_fileName(CreateMember<KivSurfFileVar>(this, "FileName", InitDemand::Obligatory, EvalMoment::Const)),
      m_scale(CreateMember<KivVec3>(this, "ScaleXYZ", InitDemand::Optional, EvalMoment::DesignVar)),
      m_getVertices(
          CreateMember<KivFunSurfVertices>(this, "GetVertices", InitDemand::Denied, EvalMoment::NotDefined)) {
    m_getVertices->FollowOwnerValue(m_scale);
    // The scale is optional, so it starts at 1 on each axis, which makes UpdateMesh use the file's
    // mesh without a copy.
    for (int k = 0; k < 3; ++k)
        m_scale->Data()[k] = 1.0;
}

KivSurfSTL::~KivSurfSTL() = default;

void KivSurfSTL::GetParamLowerBounds(double* q) const {
    std::fill(q, q + 4, 0.0);
}

void KivSurfSTL::GetParamUpperBounds(double* q) const {
    // The last triangle index: 12 triangles give 11, and an empty mesh gives 0 rather than -1.
    q[0] = static_cast<double>(std::max(m_triangleCount - 1, 0));
    std::fill(q + 1, q + 4, 1.0);
}

void KivSurfSTL::ConfigureHook() {
    KivSurface::ConfigureHook();
    m_fileName->DoLoadPostProcess();
    m_activeMesh = m_fileName->GetMesh(0);
    // Must describe m_activeMesh, here the unscaled file mesh, because UpdateMesh compares against
    // it to detect a change.
    m_builtScale = {1.0, 1.0, 1.0};
}

std::uint32_t KivSurfSTL::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivSurface::EvaluateMembersAtMoment(moment);
    // Runs after the base call, so that UpdateMesh reads the scale already evaluated for this
    // moment.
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
    // Goes through the override above, so a changed scale also reaches the mesh; the answer is
    // then true whatever the base said.
    EvaluateMembersAtMoment(EvalMoment::DesignVar);
    return true;
}

void KivSurfSTL::UpdateMesh() {
    RUzod::CKivSurfFile_Implementation* fileMesh = m_fileName->GetMesh(0);
    if (fileMesh == nullptr)
        return;
    const double* scale = m_scale->Data().DoubleElements();
    const std::array<double, 3> wanted{scale[0], scale[1], scale[2]};
    const bool rebuilt = wanted != m_builtScale;
    std::unique_ptr<RUzod::CKivSurfFile_Implementation> scaled;
    if (rebuilt) {
        m_builtScale = wanted;
        if (wanted == std::array<double, 3>{1.0, 1.0, 1.0}) {
            // Back at the file's own scale: its mesh is used again.
            m_activeMesh = fileMesh;
        } else {
            // Copies the file's mesh, not the previous copy, so scales don't compound: 2 followed
            // by 3 gives 3, not 6.
            scaled = std::make_unique<RUzod::CKivSurfFile_Implementation>(*fileMesh);
            scaled->Scale(wanted.data());
            scaled->UpdateGeometry();
            m_activeMesh = scaled.get();
        }
    }
    // At scale 1 the first call has nothing rebuilt but still goes on, as no surface exists yet.
    if (GetSolverSurface() != nullptr && !rebuilt)
        return;
    RUzod::CKivSurfFile_Implementation& mesh = *m_activeMesh;
    m_vertexCount = mesh.GetNumVertices();
    m_triangleCount = mesh.GetNumTriangles();
    SetSolverSurface(std::make_unique<AMech::STLSurfacebarycentric>(
        static_cast<std::uint64_t>(m_vertexCount), mesh.GetVertices(), mesh.GetVertexNormals(),
        static_cast<std::uint64_t>(m_triangleCount), mesh.GetTriangles(), mesh.GetNeighbours(),
        mesh.GetTriangleNormals(), mesh.GetTriangleValues(), mesh.GetLengthScale(), nullptr,
        mesh.GetTriangleAreas(), false, mesh.GetOrientation()));
    // The old copy goes only after the surface that borrowed its arrays.
    if (rebuilt && scaled != nullptr)
        m_modifiedMesh = std::move(scaled);
    else if (rebuilt)
        m_modifiedMesh.reset();
    ++m_changeCount;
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

void KivSurfSTL::PointAt(double* point, int triangle, const double* w) const {
    const double q[4] = {static_cast<double>(triangle), w[0], w[1], w[2]};
    // Without a solver surface, `point` is left untouched.
    if (AMech::Surface* surface = GetSolverSurface())
        surface->GetPoint(point, q);
}
