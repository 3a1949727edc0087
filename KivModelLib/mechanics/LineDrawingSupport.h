#pragma once
// What the line and vector drawings (KivDrawLine, KivDrawVector) share on the language side: the
// cap styles they give an end the model leaves open, the frame they are drawn from, and the
// label colour they take from the line.

#include <vector>

class KivFolder;
class KivRefFrame;
class KivStyleDrawLineCap;
class KivStyleDrawLineWithCaps;
class KivStyleFont3DView;

namespace linedrawing {

// The style codes of the caps (Line3DCapStyle...).
inline constexpr int CapNone = 1;
inline constexpr int CapArrow = 5;

// The cap's style codes when the model defines its style, else the one code given: the drawing's
// default for that end. (The cap's own update gives an open style None whenever the style is
// configured, so the drawing's default is read here rather than written into the member.)
std::vector<int> CapStyles(const KivStyleDrawLineCap& cap, int defaultCode);

// The first frame among the drawing's members (after a fresh pick), else the owner when it is a
// frame; otherwise the fatal message "Missing KivRefFrame for <class>. Either a member or the
// owner must be an KivRefFrame." on the drawing.
KivRefFrame* ResolveRefFrame(KivFolder& drawing, KivRefFrame* picked, const char* className);

// The font's colour becomes the line's when the model leaves it undefined.
void TakeLineColourUnlessDefined(KivStyleFont3DView& font, const KivStyleDrawLineWithCaps& line);

} // namespace linedrawing
