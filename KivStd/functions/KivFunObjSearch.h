#pragma once
// The search functions of the modelling language find objects of the model tree by name
// patterns and answer them as a vector of object pointers.
//
//   ObjSearch(S), ObjSearch(S, K)
//       the objects that the search string S names, seen from the folder that holds the call
//       ("Seg?", "Seg*.Mass", ".*" for the members of the folder's owner, "Main.*" from
//       anywhere), in the order found;
//   ObjSearchRecursive(R, S), (R, S, K), (R, S, K, L)
//       S resolved in the folder R (a plain path, "Main" or "Main.Model") and in every folder
//       below it down to L levels (-1 or none: all; 0: R alone); references are not followed;
//   ObjSelect(A1, ..., An), 1 <= n <= 10
//       starting with the folder that holds the call, each argument either steps down to the
//       objects its search strings name from each object found so far, or (when its strings
//       begin with "!", "<", "=" or ">") keeps the values that satisfy its conditions; the result
//       is ordered by complete name.
//
// A class name K keeps the objects of that class or of classes derived from it; "KivSeg&" also
// takes each reference for the object it refers to. An unknown class name, like a search that
// finds nothing, gives an empty vector without a message. Each object is in the result once.
//
// Patterns: "?" one character, "*" a run of characters (at the end of a segment at least one:
// "Seg*" does not match "Seg"), compared case-sensitively; "." separates segments and a leading
// "." climbs to the owner.
//
// Conditions test a value element by element against the strings of the argument: the operators
// "<", "<=", ">", ">=", "=", "==", "!=" and "<>" followed by an operand, which is read as a
// number of the value's type (a text that is no number reads as 0) or, for text values, taken as
// it is. A NaN passes "<=", ">=", "!=" and "<>". Texts compare exactly for "=", "==", "!=" and
// "<>", and by their bytes for the others. An array of conditions tests the value's elements
// position by position; enumeration, file and object-pointer values never pass.

#include "KivStd/functions/KivFunObjBase.h"

class KivFunObjSearch : public KivFunObjBase {
    KIV_RUNTIME_CLASS(KivFunObjSearch)
    KivFunObjSearch(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunObjSearchRecursive : public KivFunObjBase {
    KIV_RUNTIME_CLASS(KivFunObjSearchRecursive)
    KivFunObjSearchRecursive(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunObjSelect : public KivFunObjBase {
    KIV_RUNTIME_CLASS(KivFunObjSelect)
    KivFunObjSelect(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
