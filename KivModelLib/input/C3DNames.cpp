/*
 * Defines the shared name handles of the C3D input and the choice of the lock text; the header's
 * extern declarations give these constants the external linkage a const lacks by default.
 */
#include "KivModelLib/input/C3DNames.h"

#include "core/ACollectedStr.h"

namespace c3dnames {

const ACollectedStr Groups = ACollectedStr::Collect("Groups");
const ACollectedStr ID = ACollectedStr::Collect("ID");
// Differs from LOCKED by case alone: this one names the member, the other is a text it can hold.
const ACollectedStr Locked = ACollectedStr::Collect("Locked");
const ACollectedStr LOCKED = ACollectedStr::Collect("LOCKED");
const ACollectedStr UNLOCKED = ACollectedStr::Collect("UNLOCKED");
const ACollectedStr Description = ACollectedStr::Collect("Description");
const ACollectedStr Data = ACollectedStr::Collect("Data");
const ACollectedStr Points = ACollectedStr::Collect("Points");
const ACollectedStr Markers = ACollectedStr::Collect("Markers");
const ACollectedStr Pos = ACollectedStr::Collect("Pos");
const ACollectedStr Residual = ACollectedStr::Collect("Residual");
const ACollectedStr CamMask = ACollectedStr::Collect("CamMask");
const ACollectedStr Sign = ACollectedStr::Collect("Sign");
const ACollectedStr PosFiltered = ACollectedStr::Collect("PosFiltered");
const ACollectedStr PosInterpol = ACollectedStr::Collect("PosInterpol");
const ACollectedStr Weight = ACollectedStr::Collect("Weight");

// Returns a reference to a handle above, so nothing is interned per call.
const ACollectedStr& LockText(int lockFlag) {
    return lockFlag == 1 ? LOCKED : UNLOCKED;
}

} // namespace c3dnames
