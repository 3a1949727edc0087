#pragma once
// The names under which the BVH input object creates and looks up the members of its joints and
// of the model it builds, and its temporary values while filtering. Each is the pooled handle of
// its text, so it compares equal to every name interned from the same text.

class ACollectedStr;

namespace bvhnames {

extern const ACollectedStr OFFSET;
extern const ACollectedStr CHANNELS;
extern const ACollectedStr Motion;
extern const ACollectedStr ProcessedMotion;
extern const ACollectedStr FilteredMotion;
extern const ACollectedStr MotionFunction;
extern const ACollectedStr Seg;
extern const ACollectedStr Drw;
extern const ACollectedStr Linear;
extern const ACollectedStr Orientation;
extern const ACollectedStr Constraints;
extern const ACollectedStr DOF;
extern const ACollectedStr Driver;
extern const ACollectedStr TEMP;
extern const ACollectedStr TMPDATA;
extern const ACollectedStr TMPDATAFILTERED;

} // namespace bvhnames
