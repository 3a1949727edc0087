// The surface contact of the shortest-path line: its surfaces seen by the Newton step, the
// contact primitives, the segment operations on the line's segments, and the checks that report
// to the user (via points below a surface, bends sharper than MaxAngle).

#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/wrapping/KivKinSPLineNewton.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <vector>

namespace {

// A surface of the model as the Newton step asks it; the line is the requesting object of every
// query, so that a non-unique closest point is reported for it.
class ModelSurface : public SPLineNewton::SurfaceAccess {
public:
    // Works in the surface's own coordinates throughout. The record filled by ClosestPoint is what
    // the Eval calls take afterwards, so the search has to come first.
    ModelSurface(KivSurface& surface, const KivObject* requester) : surface(surface), requester(requester) {}
    bool ClosestPoint(const double* xl, double* record, bool searchStart) override {
        return surface.ClosestPoint(xl, record, requester, searchStart);
    }
    void EvalPoint(double* out, const double* record) override { surface.EvalPoint(out, record, requester); }
    void EvalNormal(double* out, const double* record) override {
        surface.EvalNormal(out, record, requester);
    }
    void EvalNormalDerivatives(double* out, const double* record, const double* xl) override {
        surface.EvalNormalDerivatives(out, record, xl, requester);
    }

private:
    // Held by reference and not owned: the adapter must not outlive the surface, which holds where
    // it is built as a local for one contact query.
    KivSurface& surface;
    const KivObject* requester;
};

// Segment s of a line: its enabled surfaces and via points.
class LineSegment : public SPLineNewton::SegmentContext {
public:
    // Carries the segment's data into the SPLineNewton functions. The four values set in the body
    // are inherited members, which a constructor's initializer list cannot name.
    LineSegment(KivKinSPLine& line, int s, const double* from, const double* to, double c, double rho)
        : line(line), s(s) {
        start = from;
        end = to;
        stiffness = c;
        radius = rho;
    }
    int SurfaceCount() const override { return line.GetSurfaceCount(); }
    bool IsEnabled(int k) const override { return line.IsSurfaceEnabled(s, k); }
    double Contact(int k, const double* x, double* param, double* K, double* nG, double* xl, double c,
                   double rho, bool reset) override {
        // Goes back through the line, which wraps surface k in a ModelSurface and calls
        // SPLineNewton::SurfaceContact. The stiffness and radius used are the arguments c and rho,
        // not the values stored in this context.
        return line.SurfaceContact(line.GetSurface(k), x, param, K, nG, xl, c, rho, reset);
    }

private:
    KivKinSPLine& line;
    int s;
};

// x in the coordinates of the surface's frame.
void ToSurfaceFrame(const KivSurface& surface, const double* x, double* xl) {
    // Multiplies x − r by the transposed axes matrix, whose columns are the surface's axes.
    // Example: with r = (1, 0, 0), x = (3, 0, 0) and axes turned by 90° about z (rows 0 −1 0, 1 0
    // 0, 0 0 1), the result is (0, −2, 0).
    const double* r = surface.GetFramePos();
    const double* axes = surface.GetFrameAxes();
    for (int i = 0; i < 3; ++i)
        xl[i] = axes[i] * (x[0] - r[0]) + axes[3 + i] * (x[1] - r[1]) + axes[6 + i] * (x[2] - r[2]);
}

} // namespace

namespace SPLineNewton {

double BendAngle(const SPLineSegment& segment, int i) {
    // Only a mesh point with a contact surface can have a bend; a negative index means none.
    if (segment.contactSurf[i] < 0)
        return 0.0;
    // The sub-segments i and i + 1 meet at mesh point i, so the arrays need one entry more than
    // there are mesh points. Directions (1, 0, 0) and (0, 2, 0) give c = 0 and an angle of π/2.
    const double* a = &segment.subSegVec[3 * i];
    const double* b = a + 3;
    double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (segment.subSegLen[i] * segment.subSegLen[i + 1]);
    // A sub-segment of length 0 has no direction: it bends nothing.
    if (!(c < 1.0))
        c = 1.0;
    else if (!(c > -1.0))
        c = -1.0;
    return std::acos(c);
}

std::string MaxAngleText(int s, double t, double angle, double limit) {
    std::ostringstream text;
    // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
    // program's global locale is.
    text.imbue(std::locale::classic());
    text << "Max angle exceeded in line segment " << s << " at time " << t << ": Angle " << angle
         << ", Limit " << limit << ". ";
    return text.str();
}

} // namespace SPLineNewton

bool KivKinSPLine::CheckMaxAngle(SPLineSegment& segment, int s, bool report) {
    // The limit is compared with the result of acos, so it has to be in radians.
    const double limit = m_maxAngle->Data()[0];
    const int m = GetMeshCount(s);
    for (int i = 0; i < m; ++i) {
        const double angle = SPLineNewton::BendAngle(segment, i);
        if (!report || m_maxAngleReported || !(angle > limit))
            continue;
        // The flag belongs to the line, not to the segment or the call, so one message blocks
        // those for later mesh points and for other segments too. It is set before the message is
        // built and reported.
        m_maxAngleReported = true;
        const std::string text = SPLineNewton::MaxAngleText(s, GetTimeMember().Data()[0], angle, limit);
        KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
    }
    return true;
}

KivSurface& KivKinSPLine::GetSurface(int k) const {
    // The cast's result is dereferenced without a test, so k must lie in 0 … GetSurfaceCount() − 1
    // and the entry must really be a KivSurface.
    return *KivSurface::DynamicCast(m_surfaces[static_cast<std::size_t>(k)]);
}

double KivKinSPLine::SurfaceContact(KivSurface& surface, const double* x, double* param, double* K,
                                    double* nG, double* xl, double c, double rho, bool reset) {
    // The line itself is the requester. The frame is passed separately because the adapter knows
    // nothing of positions outside the surface's coordinates.
    ModelSurface access(surface, this);
    return SPLineNewton::SurfaceContact(access, surface.GetFramePos(), surface.GetFrameAxes(), x, param, K,
                                        nG, xl, c, rho, reset);
}

double KivKinSPLine::SurfaceElevation(KivSurface& surface, const double* x, double* param, double c,
                                      double rho) {
    // Only the returned value is wanted, so the other outputs go into local arrays. param is still
    // handed on writable, and the search is not reset.
    double K[9], nG[3], xl[3];
    return SurfaceContact(surface, x, param, K, nG, xl, c, rho, false);
}

bool KivKinSPLine::SurfaceNormalDerivative(KivSurface& surface, const double* x, double* out) {
    double xl[3];
    ToSurfaceFrame(surface, x, xl);
    // No pair keeps a record here: the search starts afresh.
    double record[4] = {0.0, 0.0, 0.0, 0.0};
    // Starts at zero, so that a failed closest-point search yields a zero matrix in out; the
    // return value is true in that case as well.
    double h[9] = {};
    if (surface.ClosestPoint(xl, record, this, true))
        surface.EvalNormalDerivatives(h, record, xl, this);
    // Turns the derivative back from the surface's frame: out = A · h · Aᵀ with A the axes matrix.
    // With the frame turned by 90° about z, an h whose only entry is h[0] = 1 gives out[4] = 1,
    // since the surface's x axis is then the outer y axis.
    const double* axes = surface.GetFrameAxes();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    sum += axes[3 * i + a] * h[3 * a + b] * axes[3 * j + b];
            out[3 * i + j] = sum;
        }
    return true;
}

bool KivKinSPLine::CheckViaPointPenetration() {
    bool reported = false;
    const double radius = m_stringRadius->Data()[0];
    // Via point i is tested against the surfaces enabled on segment i, the segment that starts
    // there. The loops do not stop at the first hit, so every penetrating pair found gets its own
    // warning.
    for (int i = 0; i < m_segmentCount; ++i) {
        KivRefFrame* via = m_points[static_cast<std::size_t>(i)];
        for (int k = 0; k < GetSurfaceCount(); ++k) {
            if (!IsSurfaceEnabled(i, k))
                continue;
            KivSurface& surface = GetSurface(k);
            double xl[3];
            ToSurfaceFrame(surface, via->GetPosition(), xl);
            // A fresh record with the search start requested, so the check does not depend on the
            // contact state of the line's mesh points.
            double record[4] = {0.0, 0.0, 0.0, 0.0};
            if (!surface.ClosestPoint(xl, record, this, true)) {
                const std::string viaName = KivObject::GetCompleteName(via);
                const std::string lineName = KivObject::GetCompleteName(this);
                const std::string surfaceName = KivObject::GetCompleteName(&surface);
                // The fixed wording takes about 70 characters, so the extra 128 leave room for it
                // and the terminating zero however long the names are.
                std::vector<char> text(viaName.size() + lineName.size() + surfaceName.size() + 128);
                std::snprintf(text.data(), text.size(),
                              "Closest point could not be found for via-point '%s' on '%s' for surface '%s.",
                              viaName.c_str(), lineName.c_str(), surfaceName.c_str());
                FatalObjectError(this, text.data());
            }
            double cp[3], n[3];
            surface.EvalPoint(cp, record, this);
            surface.EvalNormal(n, record, this);
            // The signed distance from the surface along its normal, negative when the via point
            // lies on the inner side. With radius 0.01 a distance of 0.008 is reported, while
            // exactly 0.01 is not.
            const double d = (xl[0] - cp[0]) * n[0] + (xl[1] - cp[1]) * n[1] + (xl[2] - cp[2]) * n[2];
            if (radius > d) {
                AWarningMechSystem_Penetration(this, &surface, via, this).Report(__FILE__, __LINE__);
                reported = true;
            }
        }
    }
    return reported;
}

// --- The Newton step on the line's segments ------------------------------------------------------

bool KivKinSPLine::AssembleSegmentSystem(int s, double* rhs, double* blocks, double damping,
                                         bool firstSolution, bool& generalSolver, bool resetSearch,
                                         double& merit) {
    // The context is rebuilt on each call, so it takes the current via positions, stiffness and
    // radius. s must be a valid segment index: it is not tested here or in the wrappers below, and
    // the via point s + 1 is read as well.
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    return SPLineNewton::AssembleSegmentSystem(context, GetSegmentState(s), rhs, blocks, damping,
                                               firstSolution, generalSolver, resetSearch, merit);
}

void KivKinSPLine::LimitStep(int s, const double* solution, double kappa, double& alpha, double* factors) {
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    // alpha goes in by reference and factors as a writable array; ApplyStep takes both again, with
    // factors read-only.
    SPLineNewton::LimitStep(context, GetSegmentState(s), solution, kappa, alpha, factors);
}

bool KivKinSPLine::ApplyStep(int s, const double* solution, double* rhs, double& alpha, const double* factors,
                             double* blocks, double damping, bool late, double& merit) {
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    // Takes the right-hand side, blocks, damping and merit just as AssembleSegmentSystem does, so
    // the same arrays can serve both calls.
    return SPLineNewton::ApplyStep(context, GetSegmentState(s), solution, rhs, alpha, factors, blocks,
                                   damping, late, merit);
}

double KivKinSPLine::ComputeSegmentLength(int s) {
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    return SPLineNewton::ComputeSegmentLength(context, GetSegmentState(s));
}

double KivKinSPLine::MaxElevation(int s, bool& multiplierFlag, const double* solution) {
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    return SPLineNewton::MaxElevation(context, GetSegmentState(s), multiplierFlag, solution);
}

// The free bits come by value, so changes made to them during the general solve do not reach the
// caller's vector.
bool KivKinSPLine::SolveSegmentSystemGeneral(int s, std::vector<bool> freeMesh, double* solution) {
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    return SPLineNewton::SolveSegmentSystemGeneral(context, GetSegmentState(s), freeMesh, solution);
}

void KivKinSPLine::SplitMultiplePenetration(int s, SplitMap& split) {
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    // The map belongs to the caller and is passed by reference, as in UpdateContactPoint, so one
    // map can collect the entries of several calls.
    SPLineNewton::SplitMultiplePenetration(context, GetSegmentState(s), split);
}

void KivKinSPLine::UpdateContactPoint(int s, int i, double c, double rho, SplitMap& split) {
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    // c and rho are passed beside the context, which holds the model's own stiffness and radius;
    // the two pairs may differ.
    SPLineNewton::UpdateContactPoint(context, GetSegmentState(s), i, c, rho, split);
}

bool KivKinSPLine::ReleaseContacts(int s, const double* solution) {
    LineSegment context(*this, s, m_points[s]->GetPosition(), m_points[s + 1]->GetPosition(),
                        m_contactStiffness->Data()[0], m_stringRadius->Data()[0]);
    return SPLineNewton::ReleaseContacts(context, GetSegmentState(s), solution);
}
