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

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"

class KivEnumFloatNumberStyle : public KivListedEnum<&KivEnumStates::KivEnumFloatNumberStyle> {
    KIV_RUNTIME_CLASS(KivEnumFloatNumberStyle)
    using KivListedEnum::KivListedEnum;
};

class KivEnumPointMarkerStyle : public KivListedEnum<&KivEnumStates::KivEnumPointMarkerStyle> {
    KIV_RUNTIME_CLASS(KivEnumPointMarkerStyle)
    using KivListedEnum::KivListedEnum;
};

class KivEnumLineStyle : public KivListedEnum<&KivEnumStates::KivEnumLineStyle> {
    KIV_RUNTIME_CLASS(KivEnumLineStyle)
    using KivListedEnum::KivListedEnum;
};

class KivEnumLine3DStyle : public KivListedEnum<&KivEnumStates::KivEnumLine3DStyle> {
    KIV_RUNTIME_CLASS(KivEnumLine3DStyle)
    using KivListedEnum::KivListedEnum;
};

class KivEnumLine3DCapStyle : public KivListedEnum<&KivEnumStates::KivEnumLine3DCapStyle> {
    KIV_RUNTIME_CLASS(KivEnumLine3DCapStyle)
    using KivListedEnum::KivListedEnum;
};
