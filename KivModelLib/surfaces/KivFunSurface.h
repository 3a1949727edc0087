#pragma once
// The surface-vertex functions of the modelling language that read an STL file directly:
//
//   STL_Size(file, merge)              the number of points of the STL file: every triangle
//                                      corner with merge 0, the distinct points with merge 1
//   STL_Vertices(file, indices, merge) the x, y, z of the chosen points: the shape of indices
//                                      with a last dimension of 3 added
//
// Both read the file at every evaluation (VTK's STL reader; merging joins exactly equal
// points). A missing file, a negative index and an index beyond the points are refused.

#include "KivStd/functions/KivFun3D.h"

class KivIntVar;
class KivValue;

namespace RUzod {
class CKivSurfFile;
}

// "STL_Size": the overload "Function" (STLFile, MergeOnOff), a KivInt of shape [1].
class KivFunSurfSTLSize : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunSurfSTLSize)
    KivFunSurfSTLSize(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "STL_Vertices": the overload "Function" (STLFile, Indices, MergeOnOff), a KivFloat.
class KivFunSurfSTLVertices : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunSurfSTLVertices)
    KivFunSurfSTLVertices(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// The member "GetVertices" of an STL surface or a surface file: the overload "Function"
// (Indices), a KivFloat of the shape of Indices with a last dimension 3. Its owner must be a
// surface file, an STL surface or a surface drawing (or of a class derived from them).
class KivFunSurfVertices : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunSurfVertices)
    KivFunSurfVertices(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Grows by one at each evaluation; the expressions calling the function depend on it.
    KivIntVar& GetUpdFun() const { return *m_updFun; }
    // Makes UpdFun follow a value of the owner that changes whenever the owner's mesh does.
    void FollowOwnerValue(KivValue* value);
    // The same for an owner whose mesh follows the analysis: the function and UpdFun are then
    // evaluated at RuntimeVar.
    void FollowOwnerValueAtRuntime(KivValue* value);
    // The surface file object the owner holds now (brought up to date): the first mesh of a
    // surface file, the scaled mesh of an STL surface, the surface a surface drawing draws; null
    // for any other owner.
    static RUzod::CKivSurfFile* SurfaceOf(KivObject* owner);

private:
    void CountUpdate();

    KivIntVar* m_updFun;
};
