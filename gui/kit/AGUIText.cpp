/*
 * Owns the rich-edit control through a guarded pointer, creating it once and deleting it with the
 * view.
 */
#include "gui/kit/AGUIText.h"

#include "gui/kit/ARichEditCtrl.h"

AGUIText::AGUIText() = default;

AGUIText::~AGUIText() {
    // Null when the parent has already deleted the control, so it is not deleted twice.
    if (ARichEditCtrl* control = m_richEdit.data()) {
        control->DetachOwner();
        delete control;
    }
}

ARichEditCtrl* AGUIText::Create(QWidget* parent) {
    if (m_richEdit)
        return m_richEdit.data();
    m_richEdit = new ARichEditCtrl(this, parent);
    QObject::connect(m_richEdit.data(), &QObject::destroyed, [this] { OnDestroy(); });
    OnCreate();
    return m_richEdit.data();
}

ARichEditCtrl* AGUIText::GetRichEdit() const {
    return m_richEdit.data();
}
