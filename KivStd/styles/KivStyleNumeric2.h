#pragma once
// KivStyleNumeric2: the number style of chart axis labels: fixed notation with "Digits" decimals
// (8 by default; 0 or more), and, when "Scale" is On, the number divided by "ScaleVal" first
// (12345 with 2 digits and ScaleVal 1000 gives 12.35). "Style" is kept for models that give it;
// nothing reads it. The value style of a measure's drawing makes its members when something first
// needs them.
//
// SplitPowerOfTen and CountDecimals serve the axes that choose their label texts.

#include "KivStd/styles/KivStyleNumeric1.h"

#include <iosfwd>

class KivSwitchVar;
class KivVar;

class KivStyleNumeric2 : public KivStyleNumeric1 {
    KIV_RUNTIME_CLASS(KivStyleNumeric2)
    KivStyleNumeric2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // A style member of `owner` that makes its own members when something first needs them.
    static KivStyleNumeric2* CreatePutOffMember(KivFolder* owner, const char* name, InitDemand demand,
                                                EvalMoment moment);

    // The number in fixed notation (see the class comment); a negative zero keeps its sign.
    std::string FormatNumber(double value) const override;
    // Writes the number as FormatNumber does, with at least `minDigits` decimals.
    void WriteNumber(double value, std::ostream& out, int minDigits) const;
    // Takes "Scale", "ScaleVal" and "Digits" from the other style (when a chart axis is copied).
    void CopyValues(const KivStyleNumeric2& other);
    // A negative "Digits" is a fatal error (members put off hold their valid defaults); then the
    // style's update.
    void Update() override;

    KivIntVar& GetStyle() const {
        MakeMembers();
        return *m_style;
    }
    KivSwitchVar& GetScale() const {
        MakeMembers();
        return *m_scale;
    }
    KivVar& GetScaleVal() const {
        MakeMembers();
        return *m_scaleVal;
    }

protected:
    KivStyleNumeric2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff putOff);
    void MakeMembersPutOff() override {
        KivStyleNumeric1::MakeMembersPutOff();
        MakeOwnMembers();
    }

private:
    void MakeOwnMembers();

    KivIntVar* m_style = nullptr;
    KivSwitchVar* m_scale = nullptr;
    KivVar* m_scaleVal = nullptr;
};

// Splits x into a mantissa of magnitude 1 to 10 (left in x, sign kept) and the power of ten p
// that is returned, so that the x passed in equals x times p. A zero or a number that is not
// finite stays as it is with p = 1.
double SplitPowerOfTen(double& x);

// The number of decimals a label needs to show x rounded to `n` decimals after x is scaled to a
// magnitude from 1 to 10: the decimals are counted while the remaining fraction is at least 0.1
// (1.25 gives 2, 1.05 gives 0, 0.125 gives 2).
int CountDecimals(double x, int n);
