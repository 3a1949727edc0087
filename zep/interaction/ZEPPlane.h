#pragma once
// ZEP::ZEPPlane: the plane that a drag follows (the drag plane of a translate widget or a chart
// cursor), and FitPlane, the weighted least-squares plane through a set of points that the chart
// cursor lays along a chart's surface.

#include "zep/scene/ZEPTypes.h"

#include <osg/Plane>
#include <osg/Referenced>

#include <cstddef>

namespace ZEP {

// Shared through osg::ref_ptr: the widget that made the plane holds it, a drag may hold it too.
class ZEPPlane : public osg::Referenced {
public:
    // The plane y = 0.
    ZEPPlane() : m_plane(0.0, 1.0, 0.0, 0.0) {}
    // The plane through the point with the normal.
    void SetPlane(const Vec3d& normal, const Vec3d& point) { m_plane.set(normal, point); }
    const osg::Plane& GetPlane() const { return m_plane; }

protected:
    ~ZEPPlane() override = default;

private:
    osg::Plane m_plane;
};

// The orthogonal least-squares plane through `count` points: coefficients (a, b, c, d) of
// a x + b y + c z + d = 0, the normal (a, b, c) a unit eigenvector of the smallest eigenvalue of
// the points' covariance about their weighted centroid. Each deviation is multiplied by its
// weight before the outer product, so weights count squared in the covariance. The points are
// triples of doubles `pointStride` bytes apart; weights are doubles `weightStride` bytes apart, or
// every weight 1 with a null pointer. No status: callers test the answer with osg::Plane::valid.
void FitPlane(std::size_t count, const double* points, std::size_t pointStride, const double* weights,
              std::size_t weightStride, double result[4]);

// The eigenvalues of the symmetric 3 by 3 matrix, largest first (equal values keep their order),
// and the eigenvectors as the columns of `vectors`, the solver FitPlane uses.
void SymmetricEigen3(const double matrix[3][3], double values[3], double vectors[3][3]);

} // namespace ZEP
