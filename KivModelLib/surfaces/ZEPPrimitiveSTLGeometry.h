#pragma once
// ZEP::ZEPPrimitiveSTLGeometry: the surface of an STL file shown directly in the model view
// (the STL drawings, KivDrawSTL), read by the scene itself: binary or text, as the file's text
// tells, into three unshared corners per facet with the facet's normal at each, scaled per axis
// while reading (a mirroring scale reverses each facet's corners, so that it stays outward). In
// normals mode it draws one line per facet instead, from the facet's centre along 0.003 file units
// of its normal, in white.
//
// A file that cannot be read, or that breaks off (a binary file shorter than its count, a word
// or a line of a text file longer than 299 characters, a corner without three numbers) gives no
// mesh at all and a warning in the log; a text file without facets gives an empty mesh.

#include "zep/primitives/ZEPPrimitive.h"

#include <osg/ref_ptr>

#include <string>

namespace osg {
class Geometry;
}

namespace ZEP {

// Reads the file into a mesh (or, in normals mode, the facet-normal lines); null when there is
// none, with the reason in `problem`: "missing" when the file cannot be read, else what is wrong
// with it.
osg::ref_ptr<osg::Geometry> ReadSceneStl(const std::string& path, const Vec3d& scale, bool normalsMode,
                                         std::string& problem);

class ZEPPrimitiveSTLGeometry : public ZEPPrimitive {
public:
    // Reads the file at once; the warning goes to the log when there is no mesh.
    ZEPPrimitiveSTLGeometry(ZEPContainer* container, ZEPCompositeObject* parent, const std::string& path,
                            const Vec3d& scale, const Vec3d& colour, bool normalsMode, bool part);
    ~ZEPPrimitiveSTLGeometry() override;

    // With rebuildGeometry: the transform becomes the primitive's rotation, then its position.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Node* BuildNode() override;
    void WriteVrml(std::ostream& out) override;
    void WriteX3d(std::ostream& out) override;

    // The mesh or the lines; null when the file gave none.
    osg::Geometry* GetGeometry() const;
    bool IsNormalsMode() const { return m_normalsMode; }

private:
    osg::ref_ptr<osg::Geometry> m_geometry;
    Vec3d m_scale;
    bool m_normalsMode;
};

} // namespace ZEP
