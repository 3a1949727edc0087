#pragma once
// The names under which the C3D input object creates and looks up its members, and the texts of
// the lock flags of the C3D groups and parameters. Each is the pooled handle of its text, so it
// compares equal to every name interned from the same text.

class ACollectedStr;

namespace c3dnames {

extern const ACollectedStr Groups;
extern const ACollectedStr ID;
extern const ACollectedStr Locked;
extern const ACollectedStr LOCKED;
extern const ACollectedStr UNLOCKED;
extern const ACollectedStr Description;
extern const ACollectedStr Data;
extern const ACollectedStr Points;
extern const ACollectedStr Markers;
extern const ACollectedStr Pos;
extern const ACollectedStr Residual;
extern const ACollectedStr CamMask;
extern const ACollectedStr Sign;
extern const ACollectedStr PosFiltered;
extern const ACollectedStr PosInterpol;
extern const ACollectedStr Weight;

// The text of "Locked" for a lock flag: "LOCKED" for 1, "UNLOCKED" for any other flag.
const ACollectedStr& LockText(int lockFlag);

} // namespace c3dnames
