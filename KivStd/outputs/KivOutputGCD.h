#pragma once
// KivOutputGCD: writes the outputs of a time study as a gait-cycle data file. Every value that
// varies with the study is resampled over a left and a right gait cycle, each given by two
// heel-strike times, to "Points" samples (51 by default) and written as a named block behind the
// header line "#!ZUZ-2.0 GCD KIVANO 4.1.1"; constant values are written as named blocks too, and
// the foot-off times as percentages of their cycle. A value whose complete name holds "Left" is
// written for the left side only, one with "Right" for the right side only (values placed in the
// file's folders "Left" and "Right" get those names); any other value for both. Nothing is
// written per step: the header at the start of the run, the body at its end.

#include "KivStd/outputs/KivOutputFile.h"

class KivFloatVar;

class KivOutputGCD : public KivOutputFile {
    KIV_RUNTIME_CLASS(KivOutputGCD)
    KivOutputGCD(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void WriteHeader(std::ostream& out) override;
    void WriteRow(std::ostream& out) override {}
    // The constant blocks, the foot-off lines and the resampled blocks of the columns. A study that
    // is not a time study, a foot-off time outside its cycle and a failed interpolation end the
    // write with a fatal error.
    void WriteFooter(std::ostream& out) override;

private:
    struct Cycle {
        const char* side;  // "Left" or "Right"
        const char* other; // the other side
        KivFloatVar* heelStrike1;
        KivFloatVar* heelStrike2;
        KivFloatVar* footOff;
    };

    void WriteConstantBlocks(std::ostream& out);
    void WriteFootOff(std::ostream& out, const Cycle& cycle);
    void WriteColumnBlocks(std::ostream& out, KivValue& value);

    KivFloatVar* m_leftHeelStrike1;
    KivFloatVar* m_leftHeelStrike2;
    KivFloatVar* m_leftFootOff;
    KivFloatVar* m_rightHeelStrike1;
    KivFloatVar* m_rightHeelStrike2;
    KivFloatVar* m_rightFootOff;
    KivFolder* m_right;
    KivFolder* m_left;
    KivIntVar* m_points;
};
