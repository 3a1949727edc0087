#include "KivModelLib/surfaces/KivDrawParamSurf.h"

#include "KivModelLib/surfaces/KivSurface.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"

KivDrawParamSurf::KivDrawParamSurf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec)),
      m_wireFrameOnOff(
          CreateMember<KivSwitchVar>(this, "WireFrameOnOff", InitDemand::Optional, EvalMoment::Const)) {
    m_wireFrameOnOff->SetOn(false);
    for (int i = 0; i < 3; ++i)
        GetRGB().Data()[i] = 0.65;
    GetAcceptedOwners().Clear();
    GetAcceptedOwners().Add(KivParamSurf::GetRuntimeClass(), true);
}

KivParamSurf* KivDrawParamSurf::GetSurface() const {
    KivObject* owner = GetOwner();
    const KivRuntimeClass* runtimeClass = owner != nullptr ? owner->GetDynamicRuntimeClass() : nullptr;
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivParamSurf::GetRuntimeClass())
               ? static_cast<KivParamSurf*>(owner)
               : nullptr;
}

std::array<double, 3> KivDrawParamSurf::GetScaleXYZValues() const {
    const KivVec3& scale = GetScaleXYZ();
    return {scale.Data()[0], scale.Data()[1], scale.Data()[2]};
}

std::array<double, 6> KivDrawParamSurf::GetBoundingBox() const {
    const KivParamSurf* surface = GetSurface();
    const double* r = surface != nullptr ? surface->GetPosition() : nullptr;
    if (r == nullptr)
        return {0, 0, 0, 0, 0, 0};
    return {r[0], r[1], r[2], r[0], r[1], r[2]};
}

const std::vector<float>& KivDrawParamSurf::GetMeshPoints() {
    RefreshMesh();
    return m_meshPoints;
}

const std::vector<float>& KivDrawParamSurf::GetMeshNormals() {
    RefreshMesh();
    return m_meshNormals;
}

void KivDrawParamSurf::RefreshMesh() {
    KivParamSurf* surface = GetSurface();
    if (surface == nullptr || surface->GetSolverSurface() == nullptr)
        return;
    if (m_meshChangeCount >= 0 && surface->GetChangeCount() <= m_meshChangeCount)
        return;
    double lower[2], upper[2];
    surface->GetParamLowerBounds(lower);
    surface->GetParamUpperBounds(upper);
    constexpr int n = kGridSize;
    std::vector<double> points(3 * n * n), normals(3 * n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double q[2] = {(upper[0] - lower[0]) / (n - 1) * i + lower[0],
                                 (upper[1] - lower[1]) / (n - 1) * j + lower[1]};
            const auto at = static_cast<std::size_t>(3 * (i * n + j));
            surface->EvalPoint(&points[at], q, this);
            surface->EvalNormal(&normals[at], q, this);
        }
    m_meshPoints.clear();
    m_meshNormals.clear();
    m_meshPoints.reserve(static_cast<std::size_t>(18 * (n - 1) * (n - 1)));
    m_meshNormals.reserve(m_meshPoints.capacity());
    const auto corner = [&](int i, int j) {
        const auto at = static_cast<std::size_t>(3 * (i * n + j));
        for (std::size_t k = 0; k < 3; ++k) {
            m_meshPoints.push_back(static_cast<float>(points[at + k]));
            m_meshNormals.push_back(static_cast<float>(normals[at + k]));
        }
    };
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            corner(i, j);
            corner(i + 1, j);
            corner(i + 1, j + 1);
            corner(i, j);
            corner(i + 1, j + 1);
            corner(i, j + 1);
        }
    m_meshChangeCount = surface->GetChangeCount();
}
