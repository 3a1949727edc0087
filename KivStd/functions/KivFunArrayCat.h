#pragma once
// Arrays joined or flattened:
//
//   arrcat(1.0, 2.0, 3.0)          {1, 2, 3}
//   arrcat({1, 2}, 3)              {1, 2, 3}      scalars and vectors mix freely
//   arrcat(A23, B13)               a 3×3 matrix   arrays of two or more dimensions stack along the
//                                                 first one; their other sizes must agree
//   arrcat(M), flatten(M)          the elements of M in storage order, as a vector
//
// "arrcat" takes one to ten arguments of one element kind (object pointer, real, integer,
// string, file or enumeration; there is no conversion between kinds); "flatten" takes one. The
// overloads are named by kind and count ("IntFunction3"; "FloatFunction" for "flatten") and are
// generated from KivStd/data/arrcat_overloads.json. Elements are copied as they are: object
// pointers still name the same objects.

#include "KivStd/functions/KivFunInit.h"

#include <vector>

class KivFunArrayCat : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunArrayCat)
    KivFunArrayCat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

private:
    std::vector<KivMonoFunction*> m_overloads; // members of the function, in member order
};

class KivFunArrayFlatten : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunArrayFlatten)
    KivFunArrayFlatten(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

private:
    std::vector<KivMonoFunction*> m_overloads; // members of the function, in member order
};
