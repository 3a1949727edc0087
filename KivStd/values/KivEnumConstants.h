#pragma once
// Building and taking down the enumeration constants of the modelling language (their table is
// KivStd/KivEnumConstantTable.h): KivStd's start-up builds them as members of the global root,
// in table order, and fills each type's state list; shut-down destroys them newest first, and
// each leaves the global root as it goes.

class KivFolder;

// Builds every constant as a member of `global` and fills the state lists. Throws
// std::logic_error when the constants exist already.
void BuildKivEnumConstants(KivFolder& global);
// Empties the state lists and destroys the constants, the last built first; nothing when they
// do not exist.
void DestroyKivEnumConstants();
