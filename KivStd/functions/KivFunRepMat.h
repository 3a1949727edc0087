#pragma once
// Arrays rearranged without new values:
//
//   repmat(2, {1, 2, 3})        {1, 2, 3, 1, 2, 3}     copies stacked along the first dimension
//   repmat(2, 3, 7)             a 2×3 matrix of sevens  tiles; a vector counts as a column
//   reshape({1, 2, 3, 4, 5, 6}, {2, 3})   {{1, 2, 3}, {4, 5, 6}}   the same elements in the
//                                                                 same order, new sizes
//
// "repmat" takes real, integer, enumeration and object-pointer arrays (the overloads
// FloatFunction, IntFunction, EnumFunction, ObjectPtrFunction, then the same with 2 for the
// tiling form); its counts are integer scalars from 0 up, and the tiling form takes arrays of
// at most two dimensions. "reshape" takes arrays of every kind and an integer vector of new sizes
// whose product is the array's element count.

#include "KivStd/functions/KivFunInit.h"

class KivFunRepMat : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunRepMat)
    KivFunRepMat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunArrayReshape : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunArrayReshape)
    KivFunArrayReshape(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
