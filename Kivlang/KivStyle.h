#pragma once
// KivStyle: the base of the folders that describe how something is drawn or written: fonts,
// drawing materials and lines, point markers, chart parts, number formats, output-file headers.
// Styles are system folders, so the configuration walk of a model load reaches them. A model
// cannot declare a plain style, only its subclasses (and references to any style).

#include "Kivlang/KivSystemFolder.h"

class KivStyle : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivStyle)

    KivStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivSystemFolder(owner, name, std::move(spec)) {}

    // The folder's update; styles that need their own update override it and call this one.
    void Update() override;
};
