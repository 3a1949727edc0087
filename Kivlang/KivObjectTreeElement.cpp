/*
 * Renames an object in the tree and makes its owner drop the name index built on the old name.
 */
#include "Kivlang/KivObjectTreeElement.h"

#include "Kivlang/KivFolder.h"

KivObjectTreeElement::~KivObjectTreeElement() = default;

void KivObjectTreeElement::SetName(const ACollectedStr& name) {
    m_nameNumber = name.GetNumber();
    if (m_owner != nullptr)
        m_owner->ForgetNameIndex();
}
