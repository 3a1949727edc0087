#pragma once
// Clipping of the chart's curve segments to its plotting box, in box coordinates: the box spans
// 0 to the box size along each of its three axes.

#include <span>

// Cuts the segment p0-p1 to the part that lies inside the box of the sizes `boxSize` and writes
// that part's ends to q0 and q1; returns false, leaving q0 and q1 as they are, when no part of
// the segment lies inside. An end within 1e-5 times the box size of a face counts as inside and
// is not moved; a clipped end lies exactly on the face it was cut at.
bool ClipSegmentToBox(std::span<const double, 3> boxSize, std::span<const double, 3> p0,
                      std::span<const double, 3> p1, std::span<double, 3> q0, std::span<double, 3> q1);
