#pragma once
// The drawings of triangle surfaces read from a file (STL, text or binary, or Kivano's own
// KIVSURF file), declared in the reference frame they follow:
//
//   KivRefFrame F = {
//     KivDrawSurf Bone = { FileName = "femur.stl"; ScaleXYZ = {0.001, 0.001, 0.001};
//                          RelPos = {0, 0, 0.1}; KivFunTransform3DLin Morph = {...}; };
//   };
//
//   FileName        the surface file (Const)
//   RelPos          offset of the surface in the frame, (0, 0, 0), RuntimeVar
//   RelRotMat       rotation of the surface in the frame, identity, RuntimeVar
//   DynUpdateOnOff  deprecated and without effect (KivDrawSurfDynShape deforms surfaces)
//   GetVertices     the vertices of the surface drawn now, by index
//
// ScaleXYZ scales the file's vertices (a mirroring scale reverses the triangles' orientation)
// and a transform function among the members (at most one; the identity is left out) then maps
// them; the drawing draws this copy, or the file's own surface when neither applies. The copy is
// made again at the design stage when the scale or the transform's inputs change. A vertex v of
// the file is drawn at R (RelRotMat transform(ScaleXYZ ⊙ v) + RelPos) + r, R and r the frame's
// rotation and position; the "Export surface" operation and the VRML export place it alike.
//
// Every change of the surface drawn counts its version up; each scene piece that shows it (the
// mesh, the normal lines) compares the version with the one it built and rebuilds on its own.
//
// KivDrawSurfDynShape deforms with the model: its copy is made again whenever "RelPos",
// "RelRotMat", the design counter or an input of its transform changed when its counter
// "UpdDynShape" (RuntimeVar) is evaluated, and its "GetVertices" answers at RuntimeVar.

#include "KivModelLib/surfaces/SurfaceMeshSource.h"
#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace RUzod {
class CKivSurfFile;
class CKivSurfFile_Implementation;
} // namespace RUzod

class AClassOperations;
class AValueDependencyCache;
class IADataList;
class KivFunSurfVertices;
class KivFunTransform3D;
class KivIntVar;
class KivMat33;
class KivSurfFileVar;
class KivSwitchVar;
template <class T> class KivPick_PickPolicy;
template <class T, class Policy> class KivPick;

// Where the vertices of a drawn surface go: the offset in the frame and the frame's pose, as
// row-major rotation matrices and positions.
struct SurfacePlacement {
    std::array<double, 9> relRot{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 3> relPos{0, 0, 0};
    std::array<double, 9> frameRot{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 3> framePos{0, 0, 0};
};

// Writes the surface as the text STL of the "Export surface" operation: a copy of `surface`
// moved by the offset and, unless `local`, by the frame, then scaled by `factor`, with its
// orientation (a negative factor mirrors it and reverses the corners). Numbers "%25.15e". False
// when the stream fails; a placed vertex that is not a finite number raises
// ZEP::NonFiniteCoordinate (with the solid's name) before anything is written.
bool WritePlacedSurfaceSTL(std::ostream& out, const RUzod::CKivSurfFile& surface,
                           const SurfacePlacement& placement, bool local, double factor,
                           const std::string& solidName);

class KivDrawSurf : public KivDrawObjectRigidFormatted, public SurfaceMeshSource {
    KIV_RUNTIME_CLASS(KivDrawSurf)
    KivDrawSurf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, bool dynamicMode);
    ~KivDrawSurf() override;

    KivSurfFileVar& GetFileNameMember() const { return *m_fileName; }
    KivVec3& GetRelPosMember() const { return *m_relPos; }
    KivMat33& GetRelRotMatMember() const { return *m_relRotMat; }
    KivSwitchVar& GetDynUpdateOnOff() const { return *m_dynUpdateOnOff; }
    KivFunSurfVertices& GetVerticesFunction() const { return *m_getVertices; }
    bool IsDynamicMode() const { return m_dynamicMode; }
    // The member transform in use; null without one or when it is the identity.
    KivFunTransform3D* GetTransform() const { return m_transform; }

    // --- The surface drawn ---------------------------------------------------------------------
    // The file's surface, or the scaled and transformed copy; null before the configuration.
    RUzod::CKivSurfFile* GetCurrentSurface() const;
    // Grows by one whenever the surface drawn changes (a new copy, or the switch back to the
    // file's surface); 0 after the configuration.
    std::int64_t GetSurfaceVersion() const { return m_surfaceVersion; }
    // How many copies were made.
    std::int64_t GetRebuildCount() const { return m_rebuildCount; }
    // Whether the copy is drawn.
    bool UsesOwnSurface() const;
    // What "GetVertices" reads.
    RUzod::CKivSurfFile* GetCurrentMesh() override { return GetCurrentSurface(); }

    // "RelPos"; "RelRotMat" as Euler parameters (scalar first) and row by row.
    std::array<double, 3> GetRelPos() const;
    std::array<double, 4> GetRelRotEulerParams() const;
    std::array<double, 9> GetRelRotMat() const;
    // The offset and the pose of the drawing's frame, read from the frame now.
    SurfacePlacement GetPlacement() const;

    // --- The drawing ------------------------------------------------------------------------------
    // 1 plus the member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The frame's orientation.
    const double* GetEulerParameters() const override;
    // The surface's box turned by the frame's rotation (no translation).
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // The mesh (and the member drawings); the mesh hidden unless "Visible" is On.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
    // One VRML 2 Transform node of the surface drawn, placed as the view places it. Stops with a
    // message when the scene has not given the drawing its frame yet.
    void WriteVrml(std::ostream& out) override;

    // --- Export ------------------------------------------------------------------------------------
    AClassOperations* GetClassOperations() override;
    // "Export surface": file ("f"), scale ("s") and reference ("r", "global" or "local"), each
    // asked for when missing. A scale given that is not a finite number other than zero fails
    // the export with a message naming it (nothing is written); the input box asks again for
    // such a factor.
    void ExportSurface(const ACollectedStr& name, const IADataList* arguments, void* context);
    // Writes the file's surface, scaled and transformed as drawn, placed by the offset and (unless
    // local) the frame, times the factor, as text STL, into a new file that replaces the old one
    // only when complete. False, with what failed in `failure`, when the file cannot be written;
    // ZEP::NonFiniteCoordinate for a coordinate that is not a finite number.
    bool WriteSTL(const std::string& path, bool local, double factor, std::string& failure);

    // The design-stage update: chooses and (re)builds the surface drawn, then counts.
    void CountDesignUpdate() override;

protected:
    // Loads the file, configures the frame and takes the transform.
    void ConfigureHook() override;
    // Makes the copy from the file's surface: scale, transform, derived data; it becomes the
    // surface drawn.
    void RebuildOwnSurface();

private:
    KivSurfFileVar* m_fileName;
    KivVec3* m_relPos;
    KivMat33* m_relRotMat;
    KivSwitchVar* m_dynUpdateOnOff;
    KivFunSurfVertices* m_getVertices;
    KivPick<KivFunTransform3D, KivPick_PickPolicy<KivFunTransform3D>>* m_transformPick;
    bool m_dynamicMode;
    // --- The surface drawn
    std::unique_ptr<RUzod::CKivSurfFile_Implementation> m_ownSurface;
    RUzod::CKivSurfFile* m_currentSurface = nullptr;
    KivFunTransform3D* m_transform = nullptr;
    std::int64_t m_surfaceVersion = 0;
    std::int64_t m_rebuildCount = 0;
    // The scale and the transform's update count the copy was made with.
    std::array<double, 3> m_builtScale{1.0, 1.0, 1.0};
    std::int64_t m_builtTransformVersion = -1;
    mutable std::array<double, 4> m_frameEuler{1.0, 0.0, 0.0, 0.0};
};

class KivDrawSurfDynShape : public KivDrawSurf {
    KIV_RUNTIME_CLASS(KivDrawSurfDynShape)
    KivDrawSurfDynShape(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDrawSurfDynShape() override;

    KivIntVar& GetUpdDynShape() const { return *m_updDynShape; }
    // The evaluation of "UpdDynShape": a new copy when an input changed since the last one (the
    // first evaluation always makes one), counted.
    void UpdateDynShape();

protected:
    void ConfigureHook() override;

private:
    KivIntVar* m_updDynShape;
    // The data of the counter's dependencies when the copy was made; empty before the first.
    std::unique_ptr<AValueDependencyCache> m_inputCache;
};
