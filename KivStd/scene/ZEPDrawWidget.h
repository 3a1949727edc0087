#pragma once
// The scene objects of the drag widgets of a model (KivDrawWidgetRot, KivDrawWidgetLin). Each
// makes one drag widget (ZEPRotateWidget, ZEPTranslateWidget) whose handles are its children,
// registers its language widget as the widget's observer, and places the handles in the frame
// of the language widget's "RefFrame", with the widget's own position and orientation inside
// that frame: a point q of a handle is drawn at
//     framePosition + frameRotation(widgetPosition (+ offset) + R(q)).
// While the widget pass runs (a drag) or the scene rebuilds geometry, it re-reads the target
// and moves the handles to it.
//
// The drag widget notifies under the scene lock; the language widget handles each event after
// the lock is released (ZEPContainer::RunWhenUnlocked): it reads what the widget accumulated,
// writes its target through the engine (which takes the data lock and may wait for the worker,
// itself perhaps waiting for the scene lock at a step end) and hands back what it applied, which
// the widget takes under the scene lock again.

#include "KivStd/scene/ZEPDrawObject.h"

#include <array>

class KivDrawWidgetBase;
class KivDrawWidgetLin;
class KivDrawWidgetRot;
class KivMat33;
class KivVec3;

namespace ZEP {

class ZEPRotateWidget;
class ZEPTranslateWidget;

class ZEPDrawWidget : public ZEPDrawObject {
public:
    ZEPDrawWidget(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawWidgetBase* languageWidget,
                  double maxDrawSize, double minDrawSize, bool constructionFlag, bool part);
    ~ZEPDrawWidget() override;
    KivDrawWidgetBase* GetLanguageWidget() const { return m_languageWidget; }
    double GetMaxDrawSize() const { return m_maxDrawSize; }
    double GetMinDrawSize() const { return m_minDrawSize; }

protected:
    // Whether the handles follow the model at this update.
    bool FollowsNow(bool rebuildGeometry) const;

private:
    KivDrawWidgetBase* m_languageWidget;
    double m_maxDrawSize;
    double m_minDrawSize;
};

class ZEPDrawWidgetRot : public ZEPDrawWidget {
public:
    ZEPDrawWidgetRot(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawWidgetRot* languageWidget,
                     double maxDrawSize, double minDrawSize, bool constructionFlag, bool part);
    ~ZEPDrawWidgetRot() override;
    // Follows the frame and the target: a matrix target turns the widget, an angle target turns
    // its rings; then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // Builds a free-rotation widget with all three rings when nothing built one before.
    bool OnFirstShow() override;
    // axes[k] >= 0 enables ring k; `visible` is not used.
    virtual bool BuildWidget(bool visible, const std::array<int, 3>& axes, bool perAxis, int axisCode1,
                             int axisCode2, int axisCode3);
    virtual ZEPRotateWidget* GetWidget() const { return m_widget; }
    virtual void SetPositionSource(KivVec3* source) { m_positionSource = source; }

private:
    ZEPRotateWidget* m_widget = nullptr;
    KivDrawWidgetRot* m_rotLanguageWidget;
    KivVec3* m_positionSource = nullptr;
};

class ZEPDrawWidgetLin : public ZEPDrawWidget {
public:
    ZEPDrawWidgetLin(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawWidgetLin* languageWidget,
                     double maxDrawSize, double minDrawSize, bool constructionFlag, bool part);
    ~ZEPDrawWidgetLin() override;
    // Follows the frame, the relative rotation and the target; then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    // axes[k] >= 0 enables axis k and the planes and free box of enabled axes.
    virtual bool BuildWidget(bool visible, const std::array<int, 3>& axes);
    virtual ZEPTranslateWidget* GetWidget() const { return m_widget; }
    virtual void SetRotationSource(KivMat33* source) { m_rotationSource = source; }
    void SetPositionSource(KivVec3* source) { m_positionSource = source; }

private:
    ZEPTranslateWidget* m_widget = nullptr;
    KivDrawWidgetLin* m_linLanguageWidget;
    KivMat33* m_rotationSource = nullptr;
    KivVec3* m_positionSource = nullptr;
};

// Hands a notification of the widget to its language widget once the scene lock is free (see
// above).
void PostWidgetEvent(KivDrawWidgetRot& languageWidget, ZEPRotateWidget& widget);
void PostWidgetEvent(KivDrawWidgetLin& languageWidget, ZEPTranslateWidget& widget);

} // namespace ZEP
