/*
 * Defines the shared name handles that the BVH input uses for its folders, series and temporary
 * values; including the header first gives these constants external linkage, which a
 * namespace-level const otherwise lacks.
 */
#include "KivModelLib/input/BVHNames.h"

#include "core/ACollectedStr.h"

namespace bvhnames {

// Filled by calls at program start, so a static initialiser in another source file must not count
// on them being ready.
const ACollectedStr OFFSET = ACollectedStr::Collect("OFFSET");
const ACollectedStr CHANNELS = ACollectedStr::Collect("CHANNELS");
const ACollectedStr Motion = ACollectedStr::Collect("Motion");
const ACollectedStr ProcessedMotion = ACollectedStr::Collect("ProcessedMotion");
const ACollectedStr FilteredMotion = ACollectedStr::Collect("FilteredMotion");
const ACollectedStr MotionFunction = ACollectedStr::Collect("MotionFunction");
const ACollectedStr Seg = ACollectedStr::Collect("Seg");
const ACollectedStr Drw = ACollectedStr::Collect("Drw");
const ACollectedStr Linear = ACollectedStr::Collect("Linear");
const ACollectedStr Orientation = ACollectedStr::Collect("Orientation");
const ACollectedStr Constraints = ACollectedStr::Collect("Constraints");
const ACollectedStr DOF = ACollectedStr::Collect("DOF");
const ACollectedStr Driver = ACollectedStr::Collect("Driver");
const ACollectedStr TEMP = ACollectedStr::Collect("TEMP");
const ACollectedStr TMPDATA = ACollectedStr::Collect("TMPDATA");
const ACollectedStr TMPDATAFILTERED = ACollectedStr::Collect("TMPDATAFILTERED");

} // namespace bvhnames
