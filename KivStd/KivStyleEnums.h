#pragma once
// The enumeration types of the drawing and number styles: each value holds one of the type's
// global constants, the first of its state list unless the style that holds it chooses another.
//   KivEnumFloatNumberStyle   DecimalNumber, ScientificNumber, CompactNumber
//   KivEnumPointMarkerStyle   PointStyleNone, PointStyleBox, PointStyleSphere, PointStyleStar,
//                             PointStyleCross, PointStyleCross2
//   KivEnumLineStyle          LineStyleNone, LineStyleFull, LineStyleHidden
//   KivEnumLine3DStyle        Line3DStyleFull
//   KivEnumLine3DCapStyle     Line3DCapStyleVoid, Line3DCapStyleNone, Line3DCapStyleDisk,
//                             Line3DCapStyleCylinder, Line3DCapStyleEllipsoid, Line3DCapStyleArrow

#include "Kivlang/KivEnum.h"

class KivEnumFloatNumberStyle : public KivEnum {
    KIV_RUNTIME_CLASS(KivEnumFloatNumberStyle)
    KivEnumFloatNumberStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                            const std::int32_t* sizes = nullptr);
};

class KivEnumPointMarkerStyle : public KivEnum {
    KIV_RUNTIME_CLASS(KivEnumPointMarkerStyle)
    KivEnumPointMarkerStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                            const std::int32_t* sizes = nullptr);
};

class KivEnumLineStyle : public KivEnum {
    KIV_RUNTIME_CLASS(KivEnumLineStyle)
    KivEnumLineStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                     const std::int32_t* sizes = nullptr);
};

class KivEnumLine3DStyle : public KivEnum {
    KIV_RUNTIME_CLASS(KivEnumLine3DStyle)
    KivEnumLine3DStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                       const std::int32_t* sizes = nullptr);
};

class KivEnumLine3DCapStyle : public KivEnum {
    KIV_RUNTIME_CLASS(KivEnumLine3DCapStyle)
    KivEnumLine3DCapStyle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                          const std::int32_t* sizes = nullptr);
};
