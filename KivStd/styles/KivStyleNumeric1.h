#pragma once
// The number styles that write a number with a printf-style format.
//
// KivStyleNumeric1: "Digits" significant digits (8 by default) in compact notation; a whole
// number keeps a ".0" (3 gives 3.0).
//
// KivStyleNumeric1f: a format made of "Width", "Digits" and "Style" (DecimalNumber,
// ScientificNumber or CompactNumber, letters f, e and g), kept in "FormatStr": with the defaults
// %.8g; with Width 23, Digits 15 and ScientificNumber %23.15e, the number format of the output
// files. A model may give "FormatStr" instead, and the other three are then read from it; it may
// not give both. The format must print exactly one number (one f, e, E, g or G conversion with
// flags, width and precision; "%%" for a percent sign); any other conversion is refused. A zero
// of either sign is written without a sign.

#include "KivStd/styles/KivStyleEnums.h"
#include "Kivlang/KivStyleNumeric.h"

class KivIntVar;
class KivStringVar;

class KivStyleNumeric1 : public KivStyleNumeric {
    KIV_RUNTIME_CLASS(KivStyleNumeric1)
    KivStyleNumeric1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    std::string FormatNumber(double value) const override;
    KivIntVar& GetDigits() const {
        MakeMembers();
        return *m_digits;
    }

    // The number as this style writes it with the given number of significant digits: printf's
    // "%.*g" (with a negative count "%.g"), ".0" added to a whole number, zero without a sign.
    static std::string FormatSignificant(double value, int digits);

protected:
    // A style whose members are made when first needed (see KivFolder::MakeMembers).
    struct PutOff {};
    KivStyleNumeric1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff);
    void MakeMembersPutOff() override { MakeDigits(); }

private:
    void MakeDigits();

    KivIntVar* m_digits = nullptr;
};

class KivStyleNumeric1f : public KivStyleNumeric1 {
    KIV_RUNTIME_CLASS(KivStyleNumeric1f)
    KivStyleNumeric1f(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The number printed with the format of "FormatStr"; before the format is made (or when it
    // is not a format for one number) the shortest text that reads back as the number.
    std::string FormatNumber(double value) const override;
    // Brings "FormatStr" and the other three members in line (see the class comment). A format
    // that is not one floating-point conversion, and "FormatStr" given together with one of the
    // others, are fatal errors.
    void SyncFormatStr();
    // The text of "FormatStr" (empty before it is made).
    std::string GetFormatText() const;

    KivIntVar& GetWidth() const { return *m_width; }
    KivEnumFloatNumberStyle& GetStyle() const { return *m_style; }
    KivStringVar& GetFormatStr() const { return *m_formatStr; }

    // Synchronises at the Const moment (and answers true there only).
    bool MomentHook(EvalMoment moment) override;
    // Synchronises, then the style's update.
    void Update() override;

private:
    // Reads "Width", "Digits" and "Style" from a format the model gave.
    void ReadMembersFromFormat(const std::string& format);

    KivIntVar* m_width;
    KivEnumFloatNumberStyle* m_style;
    KivStringVar* m_formatStr;
};
