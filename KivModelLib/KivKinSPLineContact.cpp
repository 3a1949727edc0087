// The checks of the shortest-path line that report to the user: bends sharper than MaxAngle.

#include "KivModelLib/KivKinSPLine.h"
#include "KivModelLib/KivKinSPLineNewton.h"

#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace SPLineNewton {

double BendAngle(const SPLineSegment& segment, int i) {
    if (segment.contactSurf[i] < 0)
        return 0.0;
    // Vectors are packed three doubles apiece, so the bend at i lies between sub-segments i and i
    // + 1, and both must exist. For directions (1,0,0) and (0,1,0) the cosine is 0 and the angle
    // about 1.571 radians.
    const double* a = &segment.subSegVec[3 * i];
    const double* b = a + 3;
    // The limits below are written as negated comparisons so that a NaN from 0/0 also ends as
    // cosine 1, angle 0. They also stop a rounded value such as 1.0000000000000002 from turning
    // acos into NaN.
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
    text.imbue(std::locale::classic());
    text << "Max angle exceeded in line segment " << s << " at time " << t << ": Angle " << angle
         << ", Limit " << limit << ". ";
    return text.str();
}

} // namespace SPLineNewton

bool KivKinSPLine::CheckMaxAngle(SPLineSegment& segment, int s, bool report) {
    const double limit = m_maxAngle->Data()[0];
    const int m = GetMeshCount(s);
    for (int i = 0; i < m; ++i) {
        const double angle = SPLineNewton::BendAngle(segment, i);
        // The flag lets one warning through until it is cleared, and an angle equal to the limit
        // passes.
        if (!report || m_maxAngleReported || !(angle > limit))
            continue;
        m_maxAngleReported = true;
        const std::string text = SPLineNewton::MaxAngleText(s, GetTimeMember().Data()[0], angle, limit);
        KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
    }
    return true;
}
