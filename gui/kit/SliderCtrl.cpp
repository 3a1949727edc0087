/*
 * Paints the slider's background in the visual manager's toolbar colour, through a palette of its
 * own.
 */
#include "gui/kit/SliderCtrl.h"

#include "gui/kit/CMFCVisualManagerZRT.h"

#include <QPalette>

SliderCtrl::SliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CMFCVisualManagerZRT::ToolBarColor());
    setPalette(palette);
}
