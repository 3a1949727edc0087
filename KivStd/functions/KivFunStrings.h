#pragma once
// The string functions of the modelling language:
//   strval(x)            the first element of a number as text: "%.15g" for a float (0.1 gives
//                        "0.1", one third "0.333333333333333"), "%i" for an int;
//   strval(x, format)    the same with a printf format of the model's choice: strval(3.14159,
//                        "%.2f") is "3.14", strval(7, "%03i") is "007". The format must convert
//                        exactly one number of the argument's kind (a, e, f or g for a float;
//                        d, i, o, u or x for an int) and may hold any other text and "%%";
//                        any other format is refused with a message, as is a number without
//                        elements;
//   strformat(t)         each text of t with its backslash sequences replaced: \a \f \n \r \t
//                        \v, up to three octal digits, "x" and up to two hexadecimal digits, and
//                        a backslash before any other character stands for that character. A
//                        sequence that gives the character 0 (or "\x" without digits) ends the
//                        text there, as does a lone backslash at its end;
//   strquote(t)          each text of t in double quotes; strquote() is one double quote.
// strformat and strquote keep their argument's shape.
//
// Overloads: strval FloatFunction, IntFunction, FloatFunctionFormatted, IntFunctionFormatted
// (the format is one text); strformat StringFunction; strquote StringFunction1 (no argument)
// and StringFunction2.

#include "KivStd/functions/KivFunInfo.h"

class KivFunStringValueOf : public KivFunInfo {
    KIV_RUNTIME_CLASS(KivFunStringValueOf)
    KivFunStringValueOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunStringFormat : public KivFunInfo {
    KIV_RUNTIME_CLASS(KivFunStringFormat)
    KivFunStringFormat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunStringQuote : public KivFunInfo {
    KIV_RUNTIME_CLASS(KivFunStringQuote)
    KivFunStringQuote(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// The text with its backslash sequences replaced, as strformat does it.
std::string ReplaceBackslashSequences(std::string_view text);
