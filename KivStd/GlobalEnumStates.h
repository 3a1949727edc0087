#pragma once
// The state list of an enumeration type whose states are constants that the global root holds:
// looked up by name in the global root of the run at every call, so that a replaced root is
// followed, into one table per type that lives for the whole run (enumeration data keeps a
// pointer to it).

#include "Kivlang/KivEnum.h"

#include <initializer_list>

// Fills `states` with the named constants of the global root, in the given order; empties it when
// there is no root or one of them is missing. Answers `states`.
const KivEnumStateTable& LookUpGlobalEnumStates(KivEnumStateTable& states,
                                                std::initializer_list<const char*> names);
