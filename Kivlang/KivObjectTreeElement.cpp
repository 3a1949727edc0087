#include "Kivlang/KivObjectTreeElement.h"

#include "Kivlang/KivFolder.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <utility>

KivObjectTreeElement::~KivObjectTreeElement() = default;

void KivObjectTreeElement::SetName(const ACollectedStr& name) {
    m_name = name.GetCanonical();
    if (m_owner != nullptr)
        m_owner->ForgetNameIndex();
}

KivObjectTreeElement::Uuid KivObjectTreeElement::GetUuid() const {
    if (!m_uuid) {
        // The generator marks version 4 and the RFC 4122 variant itself.
        boost::uuids::random_generator generator;
        const boost::uuids::uuid id = generator();
        auto made = std::make_unique<Uuid>();
        std::copy(id.begin(), id.end(), made->begin());
        m_uuid = std::move(made);
    }
    return *m_uuid;
}
