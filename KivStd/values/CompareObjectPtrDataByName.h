#pragma once
// The order of object pointers by the complete names of the objects they point to ("Main.A" before
// "Main.A.B" before "Main.B"): the names compare byte by byte as unsigned characters, and a name
// that begins a longer one comes first. A pointer to no object has the empty name. The object
// functions and the set functions keep their sets of objects in this order, one object per name.

#include <vector>

class KivObject;
struct TObjectPtrData;

// True when `a` comes before `b`.
bool CompareObjectPtrDataByName(const TObjectPtrData& a, const TObjectPtrData& b);

// The objects of the list, each complete name once (its first occurrence wins), either in the
// order of first occurrence or (`byName`) in the order above.
std::vector<KivObject*> UniqueByCompleteName(const std::vector<KivObject*>& objects, bool byName);
