// The adaptors through which extensions and plug-ins see the objects of a model: each kind of
// object makes the adaptor of its kind.

#include "Kivlang/KivObject.h"

#include "Kivlang/IIKivFolder.h"
#include "Kivlang/IIKivRefObject.h"
#include "Kivlang/IIKivValue.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMemberFetch.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivValue.h"

// Makes the adaptor on the first call and hands out the same one afterwards; the object keeps
// ownership, so callers must not delete it. Without m_pluginAdaptorOfKind even a folder or a value
// gets a plain IIKivObject.
IIKivObject* KivObject::GetPluginAdaptor() {
    SeldomParts& rare = Seldom();
    if (rare.pluginAdaptor == nullptr)
        rare.pluginAdaptor =
            m_pluginAdaptorOfKind ? MakePluginAdaptorOfKind() : std::make_unique<IIKivObject>(this);
    return rare.pluginAdaptor.get();
}

void KivObject::SetPluginAdaptor(std::unique_ptr<IIKivObject> adaptor) {
    // Clearing an adaptor that was never there ends here, before Seldom() is asked for parts that
    // would only hold a null.
    if (adaptor == nullptr && PeekSeldom() == nullptr)
        return;
    Seldom().pluginAdaptor = std::move(adaptor);
}

std::unique_ptr<IIKivObject> KivObject::MakePluginAdaptorOfKind() {
    return std::make_unique<IIKivObject>(this);
}

std::unique_ptr<IIKivObject> KivFolder::MakePluginAdaptorOfKind() {
    return std::make_unique<IIKivFolder>(this);
}

std::unique_ptr<IIKivObject> KivValue::MakePluginAdaptorOfKind() {
    return std::make_unique<IIKivValue>(this);
}

std::unique_ptr<IIKivObject> KivRefObject::MakePluginAdaptorOfKind() {
    return std::make_unique<IIKivRefObject>(this);
}

// An object that already has an adaptor keeps it.
void KivObject::CreatePluginAdaptors() {
    if (!HasPluginAdaptor())
        SetPluginAdaptorOfKind();
}

// Goes down the whole subtree: the folder itself first, then its members, where each subfolder
// does the same.
void KivFolder::CreatePluginAdaptors() {
    KivObject::CreatePluginAdaptors();
    NotePass(kAdaptorsDue);
    FetchMembersAhead(m_members);
    // The size is read again at each step, so members appended during the loop are reached too.
    for (std::size_t i = 0; i < m_members.size(); ++i)
        m_members[i]->CreatePluginAdaptors();
}

void KivValue::CreatePluginAdaptors() {
    KivObject::CreatePluginAdaptors();
}

void KivRefObject::CreatePluginAdaptors() {
    KivObject::CreatePluginAdaptors();
}
