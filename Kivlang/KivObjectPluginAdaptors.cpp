// The adaptors through which extensions and plug-ins see the objects of a model: each kind of
// object makes the adaptor of its kind.

#include "Kivlang/KivObject.h"

#include "Kivlang/IIKivFolder.h"
#include "Kivlang/IIKivRefObject.h"
#include "Kivlang/IIKivValue.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivValue.h"

IIKivObject* KivObject::GetPluginAdaptor() {
    if (m_pluginAdaptor == nullptr)
        m_pluginAdaptor = std::make_unique<IIKivObject>(this);
    return m_pluginAdaptor.get();
}

void KivObject::SetPluginAdaptor(std::unique_ptr<IIKivObject> adaptor) {
    m_pluginAdaptor = std::move(adaptor);
}

void KivObject::CreatePluginAdaptors() {
    if (!HasPluginAdaptor())
        SetPluginAdaptor(std::make_unique<IIKivObject>(this));
}

void KivFolder::CreatePluginAdaptors() {
    if (!HasPluginAdaptor())
        SetPluginAdaptor(std::make_unique<IIKivFolder>(this));
    for (std::size_t i = 0; i < GetMemberCount(); ++i)
        GetMember(i)->CreatePluginAdaptors();
}

void KivValue::CreatePluginAdaptors() {
    if (!HasPluginAdaptor())
        SetPluginAdaptor(std::make_unique<IIKivValue>(this));
}

void KivRefObject::CreatePluginAdaptors() {
    if (!HasPluginAdaptor())
        SetPluginAdaptor(std::make_unique<IIKivRefObject>(this));
}
