#pragma once
// KivDrawPLine: the drawing of a line through the reference frames of the folder that owns it
// (the path of a muscle, the frames of a measure, the frames declared in a folder), as a tube
// whose thickness and colour are given per point. In a scene it is mirrored by the drawings'
// base scene object (visibility, opacity); the one that draws the tube comes with the model view.
// Here it holds its settings:
//
//   Thickness  one value for every point, or one per point (the last one repeats); 0.005
//   RGB        one colour, or a matrix of one colour per row (the last one repeats); (0, 0, 1)

#include "KivStd/scene/KivDrawObject.h"

class KivFloat;
class KivRGBs;

class KivDrawPLine : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawPLine)
    KivDrawPLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // 1 plus the member folders.
    int CountDrawables() const override;

    KivFloat& GetThicknessMember() const { return *m_thickness; }
    KivRGBs& GetRGBMember() const { return *m_rgb; }

private:
    KivFloat* m_thickness;
    KivRGBs* m_rgb;
};
