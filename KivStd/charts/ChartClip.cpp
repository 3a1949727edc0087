#include "KivStd/charts/ChartClip.h"

bool ClipSegmentToBox(std::span<const double, 3> boxSize, std::span<const double, 3> p0,
                      std::span<const double, 3> p1, std::span<double, 3> q0, std::span<double, 3> q1) {
    double t0 = 0.0;
    double t1 = 1.0;
    // The axis and face value each end was last cut at, so that the cut end lands on the face
    // exactly rather than within rounding of it.
    int axis0 = -1, axis1 = -1;
    double face0 = 0.0, face1 = 0.0;
    const auto cutStart = [&](int i, double t, double face) {
        if (t > t0) {
            t0 = t;
            axis0 = i;
            face0 = face;
        }
    };
    const auto cutEnd = [&](int i, double t, double face) {
        if (t < t1) {
            t1 = t;
            axis1 = i;
            face1 = face;
        }
    };
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = p1[i] - p0[i];
    for (int i = 0; i < 3; ++i) {
        const double size = boxSize[i];
        const double below = -1e-5 * size;
        const double above = 1.00001 * size;
        // The start enters the box where the segment crosses the face it lies beyond.
        if (p0[i] < below) {
            if (d[i] == 0.0)
                return false;
            cutStart(i, -p0[i] / d[i], 0.0);
        } else if (p0[i] > above) {
            if (d[i] == 0.0)
                return false;
            cutStart(i, (size - p0[i]) / d[i], size);
        }
        // The end leaves the box where the segment crosses the face the end lies beyond.
        if (p1[i] < below) {
            if (d[i] == 0.0)
                return false;
            cutEnd(i, 1.0 - p1[i] / d[i], 0.0);
        } else if (p1[i] > above) {
            if (d[i] == 0.0)
                return false;
            cutEnd(i, (size - p1[i]) / d[i] + 1.0, size);
        }
    }
    if (t0 >= t1)
        return false;
    for (int i = 0; i < 3; ++i) {
        q0[i] = p0[i] + t0 * d[i];
        q1[i] = p0[i] + t1 * d[i];
    }
    if (axis0 >= 0)
        q0[axis0] = face0;
    if (axis1 >= 0)
        q1[axis1] = face1;
    return true;
}
