#include "KivModelLib/muscles/KivDrawPLine.h"

#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivFloat.h"

#include <vector>

KivDrawPLine::KivDrawPLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)),
      m_thickness(CreateMember<KivFloat>(this, "Thickness", InitDemand::Optional, EvalMoment::ModelSceneVar)),
      m_rgb(CreateMember<KivRGBs>(this, "RGB", InitDemand::Optional, EvalMoment::ModelSceneVar)) {
    m_thickness->Data().SetDimensions(KivValueShapes::Scalar);
    m_thickness->Data()[0] = 0.005;
    m_rgb->Data().SetDimensions(std::vector<std::int32_t>{3});
    m_rgb->Data()[0] = 0.0;
    m_rgb->Data()[1] = 0.0;
    m_rgb->Data()[2] = 1.0;
}

int KivDrawPLine::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}
