/*
 * Makes a horizontal slider that fills its own background with the toolbar colour, read once at
 * construction.
 */
#include "gui/frame/SliderCtrl.h"

#include "gui/frame/CMFCVisualManagerZRT.h"

#include <QPalette>

SliderCtrl::SliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CMFCVisualManagerZRT::ToolBarColor());
    setPalette(palette);
}
