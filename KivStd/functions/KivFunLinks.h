#pragma once
// The link functions of the modelling language make hyperlink texts that a model can put into
// its messages and other texts that the user interface shows:
//   KivanoLinkOf(x [, text])    a link that selects the value x in the model tree:
//                               <a href="about:Kivano -ob Main.Seg.Mass">Mass</a>
//   KivlangLinkOf(x [, text])   a link that opens the model file where x is defined:
//                               <a href="about:Kivano -ed &quot;/m/Model.kiv:12&quot;">Model.kiv(12)</a>
//   strlink(target [, text])    a plain link to a text or to the full path of a file:
//                               <a href="index.html">index.html</a>
// The optional text replaces the shown text (for the first two only when it is not empty).
//
// The first two link the value that the argument names, or for an object pointer the object it
// points to; a computed argument, or a pointer array without elements, gives
// "<NO LINK AVAILABLE FOR THIS EXPRESSION>", and two or more pointers
// "<MULTIPLE LINKS AVAILABLE FOR THIS EXPRESSION>". A KivlangLinkOf of an object that was not
// written in a model file links to the declaration of its nearest owner that was. strlink links
// the contents of element 0 of its argument (a text or a file), whether or not it names a
// value; an argument without elements gives the no-link text.
//
// Overloads of the first two, in member order: ObjectFunction1, FloatFunction1, IntFunction1,
// StringFunction1, EnumFunction1, FileFunction1, then the same ending in 2 with the link text.
// strlink: StringFunction1, StringFunction2, FileFunction1, FileFunction2.

#include "KivStd/functions/KivFunInfo.h"

class KivFunKivanoLinkOf : public KivFunInfo {
    KIV_RUNTIME_CLASS(KivFunKivanoLinkOf)
    KivFunKivanoLinkOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunKivlangLinkOf : public KivFunInfo {
    KIV_RUNTIME_CLASS(KivFunKivlangLinkOf)
    KivFunKivlangLinkOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunStringLink : public KivFunInfo {
    KIV_RUNTIME_CLASS(KivFunStringLink)
    KivFunStringLink(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
