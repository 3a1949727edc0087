#pragma once
// KivPath: a string value that stands for a path name, made by Kivano itself (a model cannot
// declare one). It starts as the single text "<PathName>".

#include "Kivlang/KivString.h"

class KivPath : public KivString {
    KIV_RUNTIME_CLASS(KivPath)
    KivPath(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
