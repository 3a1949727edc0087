#pragma once
// KivDrawSTL: an STL file drawn directly in the model view, read by the scene itself and not
// loaded as a surface of the model (no transform, no vertex function, no export):
//
//   KivRefFrame F = { KivDrawSTL Bone = { FileName = "femur.stl"; ScaleXYZ = {0.001, 0.001, 0.001}; }; };
//
//   FileName   the STL file (Const); a missing file stops the load
//   RelPos     offset in the frame, (0, 0, 0), RuntimeVar
//   RelRotMat  rotation in the frame, identity, RuntimeVar
//
// "ScaleXYZ" is applied when the scene reads the file; a vertex v is drawn at
// R (RelRotMat (ScaleXYZ ⊙ v) + RelPos) + r, R and r the frame's rotation and position.

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

#include <array>
#include <string>

class KivFileVar;
class KivMat33;

class KivDrawSTL : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(KivDrawSTL)
    KivDrawSTL(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDrawSTL() override;

    KivFileVar& GetFileNameMember() const { return *m_fileName; }
    // The full path of "FileName".
    std::string GetFilePath() const;
    std::array<double, 3> GetRelPos() const;
    // "RelRotMat" as Euler parameters, scalar first.
    std::array<double, 4> GetRelRotEulerParams() const;

    // At Const, after the members: "FileName" must name a file that exists.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // 1 plus the member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The frame's orientation.
    const double* GetEulerParameters() const override;
    // The drawing's frame position as both corners; zeros before the scene gave it its frame.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // The scene object with the STL mesh when the file opens; hidden unless "Visible" is On.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    KivFileVar* m_fileName;
    KivVec3* m_relPos;
    KivMat33* m_relRotMat;
    mutable std::array<double, 4> m_frameEuler{1.0, 0.0, 0.0, 0.0};
};
