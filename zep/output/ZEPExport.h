#pragma once
// The text writers of one triangle geometry, as a VRML 2.0 Transform node or as an X3D Transform
// element. They are the leaves of the scene's WriteVrml / WriteX3d walk: a primitive that holds
// a triangle mesh (a surface, a muscle tube, an STL geometry) hands its geometry, colour and
// placement to one of them. The whole-scene X3D document and the osgDB file of the model
// sub-root are the container's (ZEPContainer::ExportX3d, ExportNodeFile).
//
// What is read of the geometry:
// - the vertex array: its n elements of three (or four, of which three are read) floats or
//   doubles; another element type counts as no vertices;
// - the normal array, one normal per vertex, when it is bound per vertex and has at least n
//   elements of such a type; otherwise no normals (and no normal indices) are written;
// - the primitive sets in their order, whether index lists of any index type
//   (osg::DrawElements*) or vertex ranges (osg::DrawArrays: the consecutive indices of the range;
//   osg::DrawArrayLengths: one run of consecutive indices per length). GL_TRIANGLES gives m / 3
//   triangles of m indices (a remainder is left out), GL_TRIANGLE_STRIP and GL_TRIANGLE_FAN give
//   m - 2 (none below three indices), every other mode nothing. An index beyond the vertex
//   array is written as it is. Triangles keep the winding with which OpenGL draws them (the odd
//   triangles of a strip with their first two corners swapped), so that the outside of a closed
//   mesh stays its outside in the file.
//
// Numbers go out as in the "C" locale with six significant digits (as printf's %g); the stream's
// locale and formatting settings are neither read nor changed. A vertex, normal or placement
// number that is not finite stops the writer with NonFiniteCoordinate before it writes anything.

#include "zep/scene/NonFiniteCoordinate.h"
#include "zep/scene/ZEPTypes.h"

#include <iosfwd>

namespace osg {
class Geometry;
class Matrixd;
class MatrixTransform;
} // namespace osg

namespace ZEP {

enum class SceneFormat { Vrml, X3d };

// A VRML 2.0 Transform node with one Shape: the placement (the transform's translation when a
// transform is given, else the position; the rotation as axis and angle; the scale), the
// IndexedFaceSet with coordinates, normals, the one colour and the triangles, and a Material
// whose transparency is 1 - opacity. The caller writes the file's header.
void WriteGeometryAsVrml(std::ostream& out, const osg::Geometry& geometry, const Vec3d& colour,
                         double opacity, const osg::MatrixTransform* transform,
                         const EulerParameters& rotation, const Vec3d& scale, const Vec3d& position);

// The same as an X3D Transform element, without transparency. A mirroring scale (its three
// components multiply to less than 0) reverses the order of each triangle's indices.
void WriteGeometryAsX3d(std::ostream& out, const osg::Geometry& geometry, const Vec3d& colour,
                        const osg::MatrixTransform* transform, const EulerParameters& rotation,
                        const Vec3d& scale, const Vec3d& position);

// A geometry as the view draws it, for the drawings that have no writer of their own: every
// triangle that OpenGL draws of it (triangles, strips, fans, quads, quad strips and polygons),
// placed by `matrix` (a local-to-world matrix of the scene graph), in the format's Transform node.
// A matrix that scales, turns and moves becomes the node's fields over the geometry's own
// coordinates; another one (a shear) places the coordinates in the world under an identity
// placement. A mirroring matrix turns every triangle over. A geometry without triangles writes
// nothing.
void WritePlacedGeometry(std::ostream& out, SceneFormat format, const osg::Geometry& geometry,
                         const osg::Matrixd& matrix, const Vec3d& colour, double opacity);

} // namespace ZEP
