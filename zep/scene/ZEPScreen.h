#pragma once
// The screen the scenes are drawn for: how many pixels beyond a 96-dpi screen the chart axes add
// to their line widths and text sizes (each grows by extra pixels · 0.25 + 1). It stays 0 until
// the desktop tells the scene layer the screen's resolution; a console run and the offscreen
// recorder draw as on a 96-dpi screen.

namespace ZEP {

// int((dpiY - 96) / 96 · 4 + 0.5): 0 at 96 dpi, 4 at 192 dpi.
int ComputeDpiExtraPixels(double dpiY);
// The value the scenes use now; 0 until SetDpiExtraPixels.
int GetDpiExtraPixels();
// The desktop sets it once it knows the screen's vertical resolution (ComputeDpiExtraPixels).
void SetDpiExtraPixels(int extraPixels);

} // namespace ZEP
