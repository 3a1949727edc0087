#pragma once
// SurfaceMeshSource: a model object whose current triangulated surface the surface-vertex
// functions read (the member "GetVertices" it owns). The STL surface is one: it answers the mesh
// in use, scaled and transformed as the model asks.

namespace RUzod {
class CKivSurfFile;
}

class SurfaceMeshSource {
public:
    // The mesh as it stands now, brought up to date first; null while there is none.
    virtual RUzod::CKivSurfFile* GetCurrentMesh() = 0;

protected:
    ~SurfaceMeshSource() = default;
};
