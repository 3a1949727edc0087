#pragma once
// The 3-D geometry of Kivano's built-in functions "cross" and "RotMat": the cross product of two
// 3-vectors and the rotation matrices about a coordinate axis or of the frame that three points
// span. Matrices are 3×3, row-major: element [i][j] is m[3·i + j].

#include <cstdint>

// r = a × b, the right-handed cross product.
void CrossProduct(const double* a, const double* b, double* r);

// The coordinate axes of "RotMat", numbered as the global constants x, y and z.
enum class RotationAxis : std::int32_t { X = 0, Y = 1, Z = 2 };

// The matrix that turns a column vector by `angle` radians about the axis, counter-clockwise seen
// from the positive axis.
void RotationAboutAxis(double angle, RotationAxis axis, double* m);

// Why three points span no frame.
enum class PointFrameProblem {
    None,
    // The first two points coincide, or one of them is not finite: the x axis has no direction.
    XAxisUndefined,
    // The third point lies on the line through the first two (or coincides with the first, or
    // is not finite): the x-y plane has no direction.
    XYPlaneUndefined,
};

// The frame with origin p1, x axis towards p2 and x-y plane through p3 (p3 on its positive y
// side): m's columns are the frame's unit axes in global coordinates, so m turns the frame's
// coordinates into global ones. Only the part of p3 - p1 perpendicular to the x axis counts.
// Points that span no frame are answered with the problem and leave m unchanged.
PointFrameProblem RotationFromPoints(const double* p1, const double* p2, const double* p3, double* m);
