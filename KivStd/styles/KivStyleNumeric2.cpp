/*
 * Turns a number into label text: the value is divided by the scale when the switch is on, then
 * written in fixed notation, and FormatNumber goes through the same WriteNumber that serves
 * callers with their own stream. The members are made in the constructor or put off until needed,
 * so code that reads the member pointers directly must call MakeMembers first. The free functions
 * at the end work on plain doubles and use no style.
 */
#include "KivStd/styles/KivStyleNumeric2.h"

#include "KivStd/styles/StyleSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

KivStyleNumeric2::KivStyleNumeric2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleNumeric1(owner, name, std::move(spec)) {
    MakeOwnMembers();
}

KivStyleNumeric2::KivStyleNumeric2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                   PutOff putOff)
    : KivStyleNumeric1(owner, name, std::move(spec), putOff) {
    // While the base has its members put off, these wait too: MakeMembersPutOff makes them after
    // the base's, and making them here as well would create them twice.
    if (!HasMembersPutOff())
        MakeOwnMembers();
}

KivStyleNumeric2* KivStyleNumeric2::CreatePutOffMember(KivFolder* owner, const char* name, InitDemand demand,
                                                       EvalMoment moment) {
    auto* style = new KivStyleNumeric2(owner, ACollectedStr::Collect(name),
                                       MemberSpec(demand, moment, AccessLevel::Normal), PutOff{});
    style->SetRuntimeClass(KivStyleNumeric2::GetRuntimeClass());
    return style;
}

void KivStyleNumeric2::MakeOwnMembers() {
    m_style = stylesupport::StyleMember<KivIntVar>(this, "Style");
    m_scale = stylesupport::SwitchMember(this, "Scale", false);
    m_scaleVal = stylesupport::NumberMember<KivVar>(this, "ScaleVal", 1.0);
}

std::string KivStyleNumeric2::FormatNumber(double value) const {
    std::ostringstream out;
    WriteNumber(value, out, 0);
    return out.str();
}

void KivStyleNumeric2::WriteNumber(double value, std::ostream& out, int minDigits) const {
    if (GetScale().IsOn())
        value /= GetScaleVal().Data()[0];
    // The classic locale writes a decimal point and no digit grouping whatever locale the caller's
    // stream has, which gets its own settings back below.
    const std::locale previous = out.imbue(std::locale::classic());
    const auto flags = out.flags();
    const auto precision = out.precision();
    // The larger count wins: Digits 2 with minDigits 4 writes four decimals.
    out << std::fixed << std::setprecision(std::max(GetDigits().Data()[0], minDigits)) << value;
    out.flags(flags);
    out.precision(precision);
    out.imbue(previous);
}

void KivStyleNumeric2::CopyValues(const KivStyleNumeric2& other) {
    // The copy below reads m_scale and m_scaleVal directly, and they are null until the members
    // are made.
    MakeMembers();
    other.MakeMembers();
    stylesupport::CopyMemberData(
        {{m_scale, other.m_scale}, {m_scaleVal, other.m_scaleVal}, {&GetDigits(), &other.GetDigits()}});
}

void KivStyleNumeric2::Update() {
    if (!HasMembersPutOff() && GetDigits().Data()[0] < 0)
        stylesupport::Refuse(
            &GetDigits(), "Number of digits for numerical output of number must be larger than zero.", 452);
    KivStyleNumeric1::Update();
}

double SplitPowerOfTen(double& x) {
    double p = 1.0;
    // Without this exit, zero would keep the first loop running forever and an infinity the
    // second.
    if (x == 0.0 || !std::isfinite(x))
        return p;
    while (std::fabs(x) < 1.0) {
        x *= 10.0;
        p /= 10.0;
    }
    // 250 becomes 2.5 with p = 100, while exactly 10 stays 10 with p = 1.
    while (std::fabs(x) > 10.0) {
        x /= 10.0;
        p *= 10.0;
    }
    return p;
}

int CountDecimals(double x, int n) {
    double a = std::fabs(x);
    if (a < 1.0 && a != 0.0 && std::isfinite(a)) {
        while (a < 1.0)
            a *= 10.0;
        while (a > 10.0)
            a /= 10.0;
    }
    const double s = std::pow(10.0, n);
    // Rounds half up at n decimals: 1.256 with n = 2 gives 125.6, which becomes 126 and then 1.26.
    double v = std::floor(s * a);
    if (s * a >= v + 0.5)
        v = std::ceil(s * a);
    v /= s;
    int count = 0;
    // A number that is not finite has no decimals to count.
    if (!std::isfinite(v))
        return count;
    // Each pass moves one decimal in front of the point and drops it: 1.25 leaves 0.25, then 0.5,
    // then 0, so the count is 2.
    for (double f = v - std::floor(v); f >= 0.1; f = v - std::floor(v)) {
        ++count;
        v = 10.0 * f;
    }
    return count;
}
