#pragma once
// The object-information functions of the modelling language ask about the object and the data
// behind an expression:
//   NameOf(x), CompleteNameOf(x), ClassNameOf(x)   the name ("x"), dotted complete name
//                                                  ("Main.F.x") and class ("KivVar") of the value
//                                                  that the argument names;
//   DimOf(x), NumElemOf(x), SizesOf(x)             the number of dimensions, the number of
//                                                  elements and the sizes of the argument's data;
//   FilePathNameOf(f) (also FileNameOf(f)),        the parts of each file name of a file value:
//   FilePathRelativeOf(f), FilePathCompleteOf(f),  the last path component, the path relative to
//   FilePathReferenceOf(f)                         the folder it is resolved against, the full
//                                                  path, and that folder.
//
// The names describe the value that an argument names, not its contents: NameOf(x) is "x", but
// NameOf(x + 1) and NameOf(2.5) are "<NO NAME AVAILABLE FOR THIS EXPRESSION>" (a computed
// expression names no value). An object pointer is the exception: NameOf(p) describes the object
// p points to; a pointer to no object has the empty name and complete name, and no class name;
// an array of two or more pointers gives "<MULTIPLE NAMES AVAILABLE FOR THIS EXPRESSION>"
// (and a pointer array without elements names nothing).
//
// DimOf of a single value is 0 and NumElemOf 1. SizesOf gives the sizes, first dimension
// first; it gives the single integer 1 for a single value and 0 for data without a shape, so
// that the product of the sizes is always NumElemOf.
//
// The six-overload functions accept every kind of data: overloads ObjectFunction,
// FloatFunction, IntFunction, StringFunction, EnumFunction and FileFunction. The file-path
// functions have one overload, Function, for file values; their result is a text array of the
// argument's shape. For a file name in URI form the parts are those of its temporary file; the
// reference folder is the name's own. Nothing is read from or written to files.

#include "Kivlang/KivFunction.h"

// The base of the object-information, link and string functions.
class KivFunInfo : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunInfo)
    using KivFunction::KivFunction;
};

#define KIV_INFO_FUNCTION_CLASS(ClassName)                                                                   \
    class ClassName : public KivFunInfo {                                                                    \
        KIV_RUNTIME_CLASS(ClassName)                                                                         \
        ClassName(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);                             \
    };

KIV_INFO_FUNCTION_CLASS(KivFunNameOf)
KIV_INFO_FUNCTION_CLASS(KivFunCompleteNameOf)
KIV_INFO_FUNCTION_CLASS(KivFunClassNameOf)
KIV_INFO_FUNCTION_CLASS(KivFunDimOf)
KIV_INFO_FUNCTION_CLASS(KivFunSizesOf)
KIV_INFO_FUNCTION_CLASS(KivFunNumElemOf)
KIV_INFO_FUNCTION_CLASS(KivFunFilePathNameOf)
KIV_INFO_FUNCTION_CLASS(KivFunFilePathRelativeOf)
KIV_INFO_FUNCTION_CLASS(KivFunFilePathCompleteOf)
KIV_INFO_FUNCTION_CLASS(KivFunFilePathReferenceOf)

#undef KIV_INFO_FUNCTION_CLASS
