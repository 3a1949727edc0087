#pragma once
// KivStyleNumeric: the base of the number formats of a model, which say how real numbers are
// written in model text, dumps, outputs and the default answers of "Set Value". The number
// styles (KivStyleNumeric1, KivStyleNumeric2, ...) format a value by their settings; the base
// writes nothing.

#include "Kivlang/ANumberFormat.h"
#include "Kivlang/KivStyle.h"

class KivStyleNumeric : public KivStyle, public ANumberFormat {
    KIV_RUNTIME_CLASS(KivStyleNumeric)

    KivStyleNumeric(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivStyle(owner, name, std::move(spec)) {}

    // The value as text; the empty text in the base, whatever the value.
    std::string FormatNumber(double value) const override { return {}; }
};
