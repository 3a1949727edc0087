#pragma once
// Surface files: one triangulated surface read from an STL file (text or binary) or from
// Kivano's own KIVSURF file (versions 1 to 3), with the derived arrays that the solvers and the
// drawing need. The surface-file values of a model load one object per file and convert STL
// files to KIVSURF files beside them; STL surfaces and drawn surfaces copy a loaded surface,
// scale, transform and move the copy and read its arrays.
//
// Objects that load the same KIVSURF file share one copy of its arrays: the first reads the
// file, the others find it in the process-wide share registry. Objects are used from one
// thread at a time.

#include "RUzod/geometry/SurfaceSourceStamp.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace RUzod {

struct KivSurfMesh;
class CKivSurfFile_Implementation;

// The image of one point (out, in) under a 3-D transform; the model's transform functions are
// handed to surface files in this form.
using SurfPointMap = std::function<void(double* out, const double* in)>;

// The abstract interface of a surface file.
class CKivSurfFile {
public:
    virtual ~CKivSurfFile() = default;

    // Copies the orientation, counts, triangles, neighbours, vertices, vertex and face normals
    // and triangle values (not the bounds, length scale, areas, angles or vertex lists); the
    // format version becomes -1.
    virtual void CopyFrom(const CKivSurfFile& source) = 0;
    virtual int GetNumVertices() const = 0;
    virtual double* GetVertices() = 0;
    virtual double* GetVertexNormals() = 0;
    virtual const double* GetBoundsMax() const = 0;
    virtual const double* GetBoundsMin() const = 0;
    // Grows the set by the triangles around vertex v reachable from triangle t (reached from p)
    // across edges flatter than the angle limit.
    virtual void CollectSmoothTriangles(int v, int t, int p, double angleLimit, std::set<int>& set) const = 0;
    virtual int GetNumTriangles() const = 0;
    virtual std::int32_t* GetTriangles() = 0;
    virtual std::int32_t* GetNeighbours() = 0;
    virtual double* GetTriangleNormals() = 0;
    virtual double* GetTriangleValues() = 0;
    virtual double GetLengthScale() const = 0;
    virtual double* GetTriangleAreas() = 0;
    virtual bool GetOrientation() const = 0;
    // Recomputes the derived data after the vertices moved; the neighbours stay.
    virtual void UpdateGeometry() = 0;
    // Replaces every vertex by its image, one point at a time; an empty map does nothing.
    virtual void TransformByFunction(const SurfPointMap& map) = 0;
    // Componentwise; a negative product of the factors inverts the orientation.
    virtual void Scale(const double* factors) = 0;
    virtual void Translate(const double* offsets) = 0;
    // v := M v, M row-major 3 × 3.
    virtual void Rotate(const double* matrix) = 0;
    virtual bool HasOpenEdges() const = 0;
    virtual bool HasDegenerateTriangles() const = 0;
    // Writes the STL text format: the solid name may be null, the number format (null for
    // "%25.15e") must convert exactly one double; false when it does not (nothing written) or
    // the stream fails.
    virtual bool WriteSTLText(std::ostream& out, const char* solidName, const char* numberFormat) const = 0;
    // Writes the STL binary format; a null header writes "Binary STL file exported from
    // Kivano", a longer one is cut to 80 bytes. False when the stream fails.
    virtual bool WriteSTLBinary(std::ostream& out, const char* header) const = 0;

    // A new copy of the source (never in a share group), owned by the caller.
    static std::unique_ptr<CKivSurfFile> Clone(const CKivSurfFile& source);
};

class CKivSurfFile_Implementation : public CKivSurfFile {
public:
    explicit CKivSurfFile_Implementation(std::u16string_view fileName);
    CKivSurfFile_Implementation(const CKivSurfFile_Implementation& other);
    CKivSurfFile_Implementation& operator=(const CKivSurfFile_Implementation&) = delete;
    ~CKivSurfFile_Implementation() override;

    void CopyFrom(const CKivSurfFile& source) override;
    int GetNumVertices() const override;
    double* GetVertices() override;
    double* GetVertexNormals() override;
    const double* GetBoundsMax() const override;
    const double* GetBoundsMin() const override;
    void CollectSmoothTriangles(int v, int t, int p, double angleLimit, std::set<int>& set) const override;
    int GetNumTriangles() const override;
    std::int32_t* GetTriangles() override;
    std::int32_t* GetNeighbours() override;
    double* GetTriangleNormals() override;
    double* GetTriangleValues() override;
    double GetLengthScale() const override;
    double* GetTriangleAreas() override;
    bool GetOrientation() const override;
    void UpdateGeometry() override;
    void TransformByFunction(const SurfPointMap& map) override;
    void Scale(const double* factors) override;
    void Translate(const double* offsets) override;
    void Rotate(const double* matrix) override;
    bool HasOpenEdges() const override;
    bool HasDegenerateTriangles() const override;
    bool WriteSTLText(std::ostream& out, const char* solidName, const char* numberFormat) const override;
    bool WriteSTLBinary(std::ostream& out, const char* header) const override;

    // Loads the KIVSURF file FileName, or joins the share group of an object that loaded it.
    // On failure FormatVersion tells an unsupported version (any but 1 to 3) from a damaged
    // file, and -1 means no FORMAT line was found; GetLoadFailure says why.
    virtual bool LoadKivSurf();
    // Writes KIVSURF version 3 to the given file (null: FileName), with the source stamp when
    // the surface has one; false when it cannot be written. The file is written under another
    // name and renamed, so that it is never seen half written; objects that load the file after
    // this read it afresh instead of sharing arrays read before.
    virtual bool SaveKivSurf(const std::u16string* fileName);
    // Loads an STL file: merges its corners and computes the derived arrays, and takes the
    // file's stamp as the surface's source stamp. On failure (a broken or unreadable file) the
    // surface is left as it was and GetLoadFailure says why.
    virtual bool LoadSTL(std::u16string_view fileName);

    const std::u16string& GetFileName() const { return FileName; }
    int GetFormatVersion() const { return FormatVersion; }
    // Why the last LoadSTL or LoadKivSurf failed, in words ("line 7: 'abc' stands where a
    // number belongs"); empty after a success.
    const std::string& GetLoadFailure() const { return LoadFailure; }
    // The stamp of the STL file the surface was read from: set by LoadSTL, written to the first
    // line of a KIVSURF file by SaveKivSurf and read back by LoadKivSurf; nothing for a KIVSURF
    // file written without one.
    const std::optional<SurfaceSourceStamp>& GetSourceStamp() const { return Source; }
    // The source stamp on the first line of the named KIVSURF file, read without the rest of
    // the file; nothing when the file has none or cannot be read.
    static std::optional<SurfaceSourceStamp> ReadSourceStamp(std::u16string_view fileName);
    // True when this object took its arrays from another member of its share group.
    bool GetSharesData() const { return SharesData; }
    // The mesh (counts, arrays, bounds, length scale); shared within a share group.
    const KivSurfMesh& Mesh() const { return *mesh; }

    // Objects of one KIVSURF file that share their arrays; the first read the file.
    using ShareGroup = std::list<CKivSurfFile_Implementation*>;
    struct ShareRegistry;

private:
    bool ReadKivSurf(std::string_view content);
    void LeaveShareGroup();

    // --- the file
    std::u16string FileName;
    std::int32_t FormatVersion = -1;
    std::string LoadFailure;
    std::optional<SurfaceSourceStamp> Source;
    // --- the surface (the counts, arrays, bounds, length scale and orientation)
    std::shared_ptr<KivSurfMesh> mesh;
    // --- sharing
    std::shared_ptr<ShareGroup> shareGroup;
    bool SharesData = false;
    std::shared_ptr<ShareRegistry> Registry;
};

// The number of share groups in the registry (for tests and diagnostics).
std::size_t KivSurfShareGroupCount();

} // namespace RUzod
