/*
 * Resolves a widget to its frame. A widget in a floating pane has that pane as its window, so the
 * scan of the top-level widgets finds the frame instead.
 */
#include "gui/kit/FrameWindow.h"

#include <QApplication>

FrameWindow* FrameWindow::Find(const QWidget* from) {
    if (from != nullptr)
        if (auto* frame = qobject_cast<FrameWindow*>(from->window()))
            return frame;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<FrameWindow*>(top))
            return frame;
    return nullptr;
}
