/*
 * Settles three open points of a line drawing from what the model defines: the codes of the caps
 * at an end, the frame to draw from and the colour of the label. What the model gives comes first;
 * the fallback is the caller's default, the drawing's owner or the line's colour.
 */
#include "KivModelLib/mechanics/LineDrawingSupport.h"

#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivEnum.h"

#include <string>
#include <vector>

namespace linedrawing {

std::vector<int> CapStyles(const KivStyleDrawLineCap& cap, int defaultCode) {
    const KivEnumLine3DCapStyle& style = cap.GetStyle();
    if (!style.IsDefinedInModel())
        return {defaultCode};
    std::vector<int> codes;
    // The order of the codes is kept, because ZEPDrawCappedLine shortens the line by the first cap
    // it draws.
    for (int i = 0; i < style.Data().GetCount(); ++i)
        codes.push_back(style.GetStateValue(i));
    return codes;
}

KivRefFrame* ResolveRefFrame(KivFolder& drawing, KivRefFrame* picked, const char* className) {
    if (picked != nullptr)
        return picked;
    if (KivRefFrame* owner = AsRefFrame(drawing.GetOwner()))
        return owner;
    // No value is returned after this call, so the function relies on it not coming back.
    FatalObjectError(&drawing, std::string("Missing KivRefFrame for ") + className +
                                   ". Either a member or the owner must be an KivRefFrame.");
}

void TakeLineColourUnlessDefined(KivStyleFont3DView& font, const KivStyleDrawLineWithCaps& line) {
    KivRGB& rgb = font.GetRGB();
    if (rgb.IsDefinedInModel())
        return;
    for (int i = 0; i < 3; ++i)
        rgb.Data()[i] = line.GetRGB().Data()[i];
    rgb.SetAssignmentState(1);
}

} // namespace linedrawing
