#pragma once
// Colours of a model: red, green and blue, each a number from 0 to 1.
//
// KivRGBs holds any number of colours: an array whose last dimension has size 3 (a list of
// colours, a matrix of colours, an array of any rank of colours); colour i is made of elements
// 3i, 3i+1 and 3i+2 in storage order, so the colours of an n-by-3 matrix are its rows. A new
// KivRGBs holds no numbers. KivRGB holds one colour, three zeros when no expression sets it.
//
// Both are real-number values in every respect but one: whenever the value's update runs,
//   - a structure that is not made of three-component vectors (a scalar, {2}, {6}, a 3-by-2
//     matrix) is a fatal error, "RGB value structure has wrong dimensions"; an empty value is
//     no error;
//   - every component outside the range from 0 to 1 becomes the nearer bound (a NaN becomes 1)
//     and each changed colour is reported once, as an error that does not stop the model,
//     "RGB value is out of range :  " with the colour before and after the correction.
// The corrected numbers stay in the value, so the model and every later reader see them.

#include "Kivlang/KivFloat.h"

class KivRGBs : public KivFloat {
    KIV_RUNTIME_CLASS(KivRGBs)
    KivRGBs(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The colour check (see above), then the value's own update.
    void Update() override;

    // The colour check alone: the structure, then the range of each colour, in colour order.
    void CheckColours();
};

class KivRGB : public KivRGBs {
    KIV_RUNTIME_CLASS(KivRGB)
    // One colour of three zeros.
    KivRGB(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
