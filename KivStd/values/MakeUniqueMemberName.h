#pragma once
// Adding a reference to another object into a folder under a name of its own: the studies, the
// mechanical objects and the motion-file inputs link the objects they work with this way.

class KivFolder;
class KivObject;

// Adds to `folder` a reference member (Denied, Const) bound to `object`, named `name` (the
// object's own name when null); when a member has that name, the first of name_0, name_1, ...
// that none has. Unless `allowDuplicates`, a folder that holds the object already, itself or
// through a linked reference, gets nothing. Answers whether a reference was added (false also
// for a null object or folder).
bool MakeUniqueMemberName(KivObject* object, KivFolder* folder, bool allowDuplicates, const char* name);
