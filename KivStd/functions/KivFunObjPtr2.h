#pragma once
// "Obj2Num" (KivFunObjPtr2Float) and "Obj2Str" (KivFunObjPtr2String): the contents of the values
// that an array of object pointers points to, as one array of numbers or of texts.
//
// The result has the pointer array's shape followed by a value part that holds the values: its
// rank is the largest rank of the values and each size the largest size at that position counted
// from the right. Each pointer gets a block of that shape in which its value stands aligned to the
// right (a 3-vector and a 2x2 matrix give a 2x2x3 array); the rest of the block, and the block of
// a pointer to no value, hold 0.0 or the empty text.
//
// Numbers: a float as it is, an integer as a double, a text read as a number from its beginning
// (" 7" and "12.5 kg" give 7 and 12.5, "x7" gives 0), an enumeration as its constant's number;
// files and object pointers give 0.0. Texts: numbers as the application's number style writes
// them (7 significant digits, 5 gives "5.0"), a text as it is, an enumeration as its constant's
// name, a file as its complete path, an object pointer as the complete name of the object (empty
// for none).

#include "KivStd/functions/KivFunObjBase.h"

#include <string_view>

class KivFunObjPtr2Float : public KivFunObjBase {
    KIV_RUNTIME_CLASS(KivFunObjPtr2Float)
    KivFunObjPtr2Float(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivMonoFunction* GetOverload() const { return m_overload; }

private:
    KivMonoFunction* m_overload;
};

class KivFunObjPtr2String : public KivFunObjBase {
    KIV_RUNTIME_CLASS(KivFunObjPtr2String)
    KivFunObjPtr2String(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivMonoFunction* GetOverload() const { return m_overload; }

private:
    KivMonoFunction* m_overload;
};

// The number at the beginning of the text, as a stream reads a double: white space skipped, then
// the longest prefix made of a sign, digits with a decimal point and an exponent; 0.0 when the
// text does not begin with a number.
double ReadLeadingNumber(std::string_view text);
