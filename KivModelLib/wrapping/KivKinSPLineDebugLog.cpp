// The debug log of the shortest-path line: one record per Newton iteration of a segment,
// appended to "<owner>.csv" in the working folder, fields separated by ";".

#include "KivModelLib/wrapping/KivKinSPLine.h"

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace {

// "%g" in the C locale, whatever the process locale.
void AppendNumber(std::string& text, double value) {
    // Six significant digits need at most 13 characters, as in "-1.23457e-308", so 32 are enough.
    // to_chars writes no terminating zero, which is why the text is appended up to result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    text.append(buffer, result.ptr);
}

void AppendField(std::string& text, const char* name, double value) {
    text += name;
    AppendNumber(text, value);
}

// Callers cast their int values to long long, because a plain int would be ambiguous between this
// overload and the one for double.
void AppendField(std::string& text, const char* name, long long value) {
    text += name;
    text += std::to_string(value);
}

// Negative modes mean that no limit was recorded. ApplyStep turns mode 0 into 3 and a negative
// mode into 4 when it halves the step, so 4 ends in the default branch as ";alimitHalf".
const char* StepLimitName(int mode) {
    switch (mode) {
    case 0:
        return ";aLimitGetCloseToSurf";
    case 1:
        return ";aLimitGetOutOfSurf";
    case 2:
        return ";aLimitGetInToSurf";
    case 3:
        return ";ALimitGetCloseToSurfAndHalfIt";
    default:
        return mode < 0 ? ";aLimitNone" : ";alimitHalf";
    }
}

} // namespace

// Collects the whole record in one string and writes it at the end. The solution must hold 5
// doubles per mesh point of segment s.
void KivKinSPLine::WriteDebugLogRecord(int s, const double* solution, int iteration, double alpha,
                                       bool generalSolver, double absError, double relError, double damping,
                                       double elevation) {
    // Level 0 writes nothing and any other level writes the summary line. Level 2 adds a line for
    // each mesh point with a listed surface, level 3 a line for every mesh point.
    const int level = m_writeDebugLog->Data()[0];
    if (level == 0)
        return;
    const SPLineSegment& segment = m_segState[static_cast<std::size_t>(s)];
    const int m = m_meshCount[static_cast<std::size_t>(s)];
    const auto surfaces = static_cast<int>(m_surfaceCount);
    const bool pushOut = segment.penetrationPhase > 0;
    const char* tag = pushOut ? ";push_out" : ";Solver3";
    const bool severalSegments = m_segmentCount > 1;
    const double t = GetTimeMember().Data()[0];
    // Whether surface k is listed at mesh point i.
    const auto listed = [&](int k, int i) {
        // In the push-out phase a contact counts even when its gap has come back to 0 or above; in
        // phase 0 only a negative gap does.
        const auto kk = static_cast<std::size_t>(k);
        const auto ii = static_cast<std::size_t>(i);
        return IsSurfaceEnabled(s, k) &&
               ((pushOut && segment.inContact[kk][ii]) || segment.gap[kk][ii] < 0.0);
    };

    std::string text = GetCompleteName(this);
    text += m_posInitialised ? ";InitWrapPos" : ";";
    text += tag;
    if (severalSegments)
        AppendField(text, ";ils;", static_cast<long long>(s));
    AppendField(text, ";time;", t);
    AppendField(text, ";iteration;", static_cast<long long>(iteration));
    AppendField(text, ";Alpha;", alpha);
    text += generalSolver ? "InitPosPushedOutOfSurf" : StepLimitName(segment.stepLimitMode);
    AppendField(text, ";dlratio;", relError);
    AppendField(text, ";max_len_dSvec;", absError);
    AppendField(text, ";dampingParm;", damping);
    // In phase 0 the caller's elevation is replaced by one computed from the current gaps, and the
    // multiplier flag is dropped. In later phases the caller's value is logged as passed.
    if (segment.penetrationPhase < 1) {
        bool multiplier = false;
        elevation = MaxElevation(s, multiplier, solution);
    }
    AppendField(text, ";MaxElevation;", elevation);
    for (int k = 0; k < surfaces; ++k) {
        if (!IsSurfaceEnabled(s, k))
            continue;
        // First and last are mesh indices and the points between them need not all touch: contacts
        // at 4, 5 and 9 give count 3, first 4, last 9.
        int count = 0, first = -1, last = -1;
        for (int i = 0; i < m; ++i) {
            if (!listed(k, i))
                continue;
            ++count;
            if (first < 0)
                first = i;
            last = i;
        }
        if (count == 0)
            continue;
        AppendField(text, ";Surf", static_cast<long long>(k));
        AppendField(text, ";ContactPoints;", static_cast<long long>(count));
        AppendField(text, ";First;", static_cast<long long>(first));
        AppendField(text, ";Last;", static_cast<long long>(last));
    }
    text += '\n';

    if (level == 2 || level == 3) {
        for (int i = 0; i < m; ++i) {
            // The surface fields are gathered first, because their number decides at level 2
            // whether the point gets a line at all.
            std::string line;
            int surfacesListed = 0;
            for (int k = 0; k < surfaces; ++k) {
                if (!listed(k, i))
                    continue;
                // The first two listed surfaces read solution entries 5i + 3 and 5i + 4, so for
                // mesh point 2 these are entries 13 and 14.
                AppendField(line, ";surf;", static_cast<long long>(k));
                AppendField(line, ";Elevation;",
                            segment.gap[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]);
                // Two multipliers per mesh point: a third surface has none of its own.
                if (pushOut && surfacesListed < 2)
                    AppendField(line, ";Lagrange;", solution[5 * i + 3 + surfacesListed]);
                ++surfacesListed;
            }
            if (level == 2 && surfacesListed == 0)
                continue;
            AppendField(text, "pnt;", static_cast<long long>(i));
            text += tag;
            if (severalSegments)
                AppendField(text, ";ils;", static_cast<long long>(s));
            AppendField(text, ";time;", t);
            AppendField(text, ";iteration;", static_cast<long long>(iteration));
            const double* p = &segment.pos[static_cast<std::size_t>(3 * i)];
            AppendField(text, ";coordinates;", p[0]);
            AppendField(text, ";", p[1]);
            AppendField(text, ";", p[2]);
            // These three values are the coordinate part of the solution, that is, the unscaled
            // step of the point.
            AppendField(text, ";fVec;", solution[5 * i]);
            AppendField(text, ";", solution[5 * i + 1]);
            AppendField(text, ";", solution[5 * i + 2]);
            // This is the length of the sub-segment that ends at point i. The last one, from the
            // final mesh point to the end point, is not logged.
            AppendField(text, ";l_dSpnt;", segment.subSegLen[static_cast<std::size_t>(i)]);
            text += line;
            text += '\n';
        }
    }

    // Lines with the same owner append to the same file; a line without an owner uses its own
    // name.
    const KivFolder* owner = GetOwner();
    const std::string name =
        std::string(owner != nullptr ? owner->GetName().GetView() : GetName().GetView()) + ".csv";
    // The mode "a+" creates the file when it is absent and puts each write at its end. If it can't
    // be opened, the record is dropped and the solver carries on.
    std::FILE* file = std::fopen(name.c_str(), "a+");
    if (file == nullptr)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
