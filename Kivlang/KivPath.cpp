/*
 * Sets a path value's starting text once its KivString base is built.
 */
#include "Kivlang/KivPath.h"

KivPath::KivPath(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivString(owner, name, std::move(spec)) {
    SetStringValue(ACollectedStr::Collect("<PathName>"));
}
