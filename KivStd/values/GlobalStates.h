#pragma once
// The named states of the global root (Off, On, Hard, Soft, x, y, z, ...) as enumeration states:
// an enumeration type whose states are constants of the root looks them up here, in the root of
// the run, so that a global root that was replaced is followed.

#include "Kivlang/Parser/AEnumData.h"

#include <initializer_list>

// The state of that name in the current global root; null without a root or without such a state.
KivEnumState* GlobalState(const char* name);

// The global constants named, in order, as a state table kept in `table` (one table per
// enumeration type for the whole run: enumeration values keep a pointer to it); empty unless all
// are found in the current global root.
const KivEnumStateTable& GlobalStateTable(KivEnumStateTable& table, std::initializer_list<const char*> names);
