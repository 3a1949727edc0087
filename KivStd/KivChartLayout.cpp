/*
 * Handles the chart's place in space: it takes position and rotation from the owner, derives the
 * global bounding box from them and the box sizes, and clips segments against the box in the
 * chart's own axes.
 */
#include "KivStd/KivChart.h"

#include "KivStd/ChartClip.h"
#include "KivStd/Kiv3DObject.h"

#include <algorithm>

// With an owner that is no Kiv3DObject, the sources set before stay in force.
void KivChart::RefreshFrame() {
    if (const Kiv3DObject* frame = Kiv3DObject::DynamicCast(GetOwner())) {
        SetPositionSource(frame->GetPosition());
        SetRotationSource(frame->GetAxes());
    }
}

void KivChart::GetBoundingBox(std::array<double, 3>& lower, std::array<double, 3>& upper) const {
    const double* position = GetPosition();
    const double* rotation = GetAxes();
    // The box edges along the chart axes in global directions: column i of the rotation matrix
    // (row by row) times the box size.
    double edges[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            edges[i][k] = m_boxSizes[static_cast<std::size_t>(i)] *
                          (rotation != nullptr ? rotation[3 * k + i] : (i == k ? 1.0 : 0.0));
    std::array<double, 3> start{};
    // The start corner lies 0.175 of each edge before the position, and the far sides 1.25 edges
    // further, at 1.075. An unturned box of size 2 at 0 thus reaches from -0.35 to 2.15.
    for (int k = 0; k < 3; ++k) {
        start[static_cast<std::size_t>(k)] = position != nullptr ? position[k] : 0.0;
        for (int i = 0; i < 3; ++i)
            start[static_cast<std::size_t>(k)] -= 0.175 * edges[i][k];
    }
    lower = start;
    upper = start;
    // The bits of `corner` choose the edges to add: 5 is binary 101 and adds edges 0 and 2. Corner
    // 0 is the start itself. Under rotation the extremes can fall on different corners, so all
    // eight are compared.
    for (int corner = 1; corner < 8; ++corner) {
        for (int k = 0; k < 3; ++k) {
            double c = start[static_cast<std::size_t>(k)];
            for (int i = 0; i < 3; ++i)
                if ((corner >> i) & 1)
                    c += 1.25 * edges[i][k];
            lower[static_cast<std::size_t>(k)] = std::min(lower[static_cast<std::size_t>(k)], c);
            upper[static_cast<std::size_t>(k)] = std::max(upper[static_cast<std::size_t>(k)], c);
        }
    }
}

bool KivChart::ClipSegmentToBox(const std::array<double, 3>& p0, const std::array<double, 3>& p1,
                                std::array<double, 3>& q0, std::array<double, 3>& q1) const {
    // The leading :: reaches the free function; without it, name lookup would stop at this member
    // of the same name.
    return ::ClipSegmentToBox(m_boxSizes, p0, p1, q0, q1);
}
