/*
 * Places extra points on the faces of a scaled box fitted around a given point set. The Const
 * evaluation refuses unusable factors, and BoxPoints then picks one of two ways to find the box.
 * Both ways reduce it to a start corner and three edge vectors, already scaled about the box
 * centre, and pass these to one shared grid routine that appends to the caller's vector. No box is
 * kept between calls, so each call works from the points and factors as they stand.
 */
#include "KivModelLib/transforms/KivStyleBoundingBox.h"

#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/ObjectMessages.h"

#include <vtkNew.h>
#include <vtkOBBTree.h>
#include <vtkPoints.h>

#include <array>

namespace {

// Appends the face points of the grid origin + i/nx·ex + j/ny·ey + k/nz·ez.
void AppendFacePoints(const std::array<double, 3>& origin, const std::array<std::array<double, 3>, 3>& edges,
                      const std::array<int, 3>& n, std::vector<double>& out) {
    // The loops include both ends, so n divisions give n + 1 positions on an axis: {3, 2, 1}
    // visits 4 * 3 * 2 = 24 positions.
    for (int i = 0; i <= n[0]; ++i)
        for (int j = 0; j <= n[1]; ++j)
            for (int k = 0; k <= n[2]; ++k) {
                // A position is interior only when it lies strictly between the ends on all three
                // axes; {3, 3, 3} keeps 64 - 8 = 56 points. With one division on any axis nothing
                // is interior.
                if (i != 0 && i != n[0] && j != 0 && j != n[1] && k != 0 && k != n[2])
                    continue;
                // The cast avoids integer division, which would turn every inner fraction into 0.
                // Each n must be at least 1 here.
                const double f[3] = {static_cast<double>(i) / n[0], static_cast<double>(j) / n[1],
                                     static_cast<double>(k) / n[2]};
                for (int c = 0; c < 3; ++c)
                    out.push_back(origin[c] + f[0] * edges[0][c] + f[1] * edges[1][c] + f[2] * edges[2][c]);
            }
}

} // namespace

KivStyleBoundingBox::KivStyleBoundingBox(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyle(owner, name, std::move(spec)),
      m_type(new KivEnumBoundingBoxType(
          this, ACollectedStr::Collect("Type"),
          MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), KivValueShapes::Scalar)),
      m_scaleXYZ(CreateMember<KivVec3>(this, "ScaleXYZ", InitDemand::Optional, EvalMoment::Const)),
      m_divisionFactorXYZ(
          CreateMember<KivIntArray>(this, "DivisionFactorXYZ", InitDemand::Optional, EvalMoment::Const)) {
    m_type->SetRuntimeClass(KivEnumBoundingBoxType::GetRuntimeClass());
    // A factor of 2 about a fixed centre moves each face outwards by half the box's extent on that
    // axis.
    for (int c = 0; c < 3; ++c)
        m_scaleXYZ->Data()[c] = 2.0;
    m_divisionFactorXYZ->Data().SetDimensions(std::vector<std::int32_t>{3});
    for (int c = 0; c < 3; ++c)
        m_divisionFactorXYZ->Data()[c] = 1;
}

std::uint32_t KivStyleBoundingBox::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivStyle::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::Const)
        return result;
    for (int c = 0; c < 3; ++c)
        if (m_scaleXYZ->Data()[c] <= 0.0)
            RaiseFatal(KivErrorInObject_IncompleteCodedError(
                m_scaleXYZ, "Negative scaling factor is not allowed.", AUsrIO::FatalError));
    const auto& divisions = m_divisionFactorXYZ->Data();
    for (int c = 0; c < divisions.GetCount(); ++c)
        if (divisions[c] < 1)
            RaiseFatal(KivErrorInObject_IncompleteCodedError(
                m_divisionFactorXYZ,
                "Bounding box division factor vector cannot contain non-positive values.",
                AUsrIO::FatalError));
    return result;
}

void KivStyleBoundingBox::BoxPoints(vtkPoints* points, std::vector<double>& out) const {
    // A missing state counts as Cartesian, just like value 0; every other value takes the
    // principal axes.
    const KivEnumState* state = m_type->Data().GetCount() > 0 ? m_type->Data()[0] : nullptr;
    if (state == nullptr || state->GetValue() == 0)
        CartesianBoxPoints(points, out);
    else
        PrincipalBoxPoints(points, out);
}

namespace {

// Entries that are absent or below 1 become 1 and those after the third are ignored, so {4} gives
// {4, 1, 1}. This keeps the divisors in AppendFacePoints above zero whatever length the member
// has.
std::array<int, 3> Divisions(const KivIntArray& member) {
    std::array<int, 3> n = {1, 1, 1};
    for (int c = 0; c < 3 && c < member.Data().GetCount(); ++c)
        n[static_cast<std::size_t>(c)] = std::max(1, static_cast<int>(member.Data()[c]));
    return n;
}

} // namespace

void KivStyleBoundingBox::CartesianBoxPoints(vtkPoints* points, std::vector<double>& out) const {
    // VTK caches the bounds by modification time, so coordinates written through a raw pointer
    // would otherwise leave old bounds in use.
    points->Modified();
    double bounds[6];
    points->GetBounds(bounds);
    std::array<double, 3> start{};
    std::array<std::array<double, 3>, 3> edges{};
    for (int c = 0; c < 3; ++c) {
        const double s = m_scaleXYZ->Data()[c];
        const double lo = bounds[2 * c], hi = bounds[2 * c + 1];
        // This is the centre minus half the scaled extent: lo = 0, hi = 10 and s = 2 give (0 - 10)
        // / 2 = -5, and the edge of 20 then ends at 15, with the centre still at 5.
        start[static_cast<std::size_t>(c)] = ((1.0 + s) * lo + (1.0 - s) * hi) / 2.0;
        edges[static_cast<std::size_t>(c)][static_cast<std::size_t>(c)] = s * (hi - lo);
    }
    AppendFacePoints(start, edges, Divisions(*m_divisionFactorXYZ), out);
}

void KivStyleBoundingBox::PrincipalBoxPoints(vtkPoints* points, std::vector<double>& out) const {
    double corner[3], longest[3], middle[3], shortest[3], size[3];
    vtkNew<vtkOBBTree> tree;
    // The three axis vectors come back with the full edge lengths, so they serve directly as box
    // edges from the corner.
    tree->ComputeOBB(points, corner, longest, middle, shortest, size);
    const double* axes[3] = {longest, middle, shortest};
    std::array<double, 3> start{corner[0], corner[1], corner[2]};
    std::array<std::array<double, 3>, 3> edges{};
    for (std::size_t a = 0; a < 3; ++a) {
        // The factors follow the order longest, middle, shortest here, not the global x, y and z.
        const double s = m_scaleXYZ->Data()[static_cast<int>(a)];
        for (std::size_t c = 0; c < 3; ++c) {
            // Each axis shifts the shared corner by its own share; s = 2 moves it back by half the
            // axis, so the doubled edge runs from -0.5 to 1.5 of the old one.
            start[c] += (1.0 - s) / 2.0 * axes[a][c];
            edges[a][c] = s * axes[a][c];
        }
    }
    AppendFacePoints(start, edges, Divisions(*m_divisionFactorXYZ), out);
}
