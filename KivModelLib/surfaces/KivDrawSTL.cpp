/*
 * Shows an STL file in the model view by passing its path to the scene objects, so the triangles
 * never become a surface of the model. The constructor sets neutral defaults, the member
 * evaluation stops the load when the path does not exist, and BuildSceneComposite then gives path,
 * scale, colour and opacity to a composite with one mesh child. RelPos and RelRotMat are not
 * applied to vertices here; the getters return their current values.
 */
#include "KivModelLib/surfaces/KivDrawSTL.h"

#include "KivModelLib/surfaces/ZEPDrawSTL.h"
#include "KivModelLib/surfaces/ZEPPrimitiveSTLGeometry.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/linalg/EulerParameters.h"
#include "zep/interaction/ZEPSceneBuild.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

KivDrawSTL::KivDrawSTL(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec)),
      m_fileName(CreateMember<KivFileVar>(this, "FileName", InitDemand::Obligatory, EvalMoment::Const)),
      m_relPos(CreateMember<KivVec3>(this, "RelPos", InitDemand::Optional, EvalMoment::RuntimeVar)),
      m_relRotMat(CreateMember<KivMat33>(this, "RelRotMat", InitDemand::Optional, EvalMoment::RuntimeVar)) {
    // With scale 1, offset 0 and identity rotation a vertex keeps the place the file gives it in
    // the frame. The matrix is stored row by row, so the ones land in elements 0, 4 and 8.
    for (int i = 0; i < 3; ++i) {
        GetRGB().Data()[i] = 0.65;
        GetScaleXYZ().Data()[i] = 1.0;
        m_relPos->Data()[i] = 0.0;
        for (int j = 0; j < 3; ++j)
            m_relRotMat->Data()[3 * i + j] = i == j ? 1.0 : 0.0;
    }
}

KivDrawSTL::~KivDrawSTL() = default;

std::string KivDrawSTL::GetFilePath() const {
    return std::string(m_fileName->GetFileName().GetView());
}

std::array<double, 3> KivDrawSTL::GetRelPos() const {
    const double* p = m_relPos->Data().DoubleElements();
    return {p[0], p[1], p[2]};
}

std::array<double, 4> KivDrawSTL::GetRelRotEulerParams() const {
    std::array<double, 4> e{1.0, 0.0, 0.0, 0.0};
    RUzod::Amatrix2eulerpar(m_relRotMat->Data().DoubleElements(), e.data());
    return e;
}

std::uint32_t KivDrawSTL::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivDrawObjectRigidFormatted::EvaluateMembersAtMoment(moment);
    // The base call comes first so that "FileName" has its value when the path is tested. The
    // non-throwing form of exists() is used, so a query that itself fails ends in the same fatal
    // message as a missing file.
    if (moment == m_fileName->GetMemberSpec().GetEvalMoment()) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::path(GetFilePath()), error) || error)
            RaiseFatal(AErrorInFile(static_cast<const KivObject*>(m_fileName), "STL file is not found.\n",
                                    std::nullopt, AUsrIO::FatalError));
    }
    return result;
}

int KivDrawSTL::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

const double* KivDrawSTL::GetEulerParameters() const {
    const Kiv3DObject* frame = GetDrawOwner();
    // The value is kept in a member because the caller gets a pointer; the next call overwrites
    // what that pointer shows.
    m_frameEuler = frame != nullptr ? frame->GetDrawRotation() : std::array<double, 4>{1.0, 0.0, 0.0, 0.0};
    return m_frameEuler.data();
}

void KivDrawSTL::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    // The vertices are not known here, so the box shrinks to one point: a position of (1, 2, 3)
    // gives min = max = (1, 2, 3).
    const double* p = KivDrawObjectRigid::GetPosition();
    for (int i = 0; i < 3; ++i)
        min[i] = max[i] = p != nullptr ? p[i] : 0.0;
}

ZEP::ZEPObject* KivDrawSTL::BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                                bool part) {
    const double* s = GetScaleXYZ().Data().DoubleElements();
    const double* rgb = GetRGB().Data().DoubleElements();
    const ZEP::Vec3d scale(s[0], s[1], s[2]);
    const ZEP::Vec3d colour(rgb[0], rgb[1], rgb[2]);
    const std::string path = GetFilePath();
    auto* sceneObject = new ZEP::ZEPDrawSTL(container, parent, this, path, scale, colour, false, part);
    const double opacity = GetOpacity().Data()[0];
    sceneObject->SetOpacity(opacity, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    // A file that cannot be opened at this point leaves the composite without a mesh; the member
    // drawings below are still built.
    if (std::ifstream(path).is_open()) {
        auto* stl =
            new ZEP::ZEPPrimitiveSTLGeometry(container, sceneObject, path, scale, colour, false, true);
        stl->SetOpacity(opacity, ZEP::CommonView, ZEP::FilterAll);
        if (!GetVisible().IsOn())
            stl->SetVisibleInAllViews(false);
        // The face value is cut towards zero, so 2.9 selects 2; numeric_cast throws if the result
        // does not fit 32 bits.
        stl->SetFaceSelection(boost::numeric_cast<std::int32_t>(std::trunc(GetFace().Data()[0])));
        sceneObject->AddChild(stl);
        sceneObject->SetStlPrimitive(stl);
    }
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
