/*
 * Answers member questions by asking the folder behind the adaptor and handing out the found
 * member's own adaptor.
 */
#include "Kivlang/IIKivFolder.h"

#include "Kivlang/KivFolder.h"

#include <boost/numeric/conversion/cast.hpp>

int IIKivFolder::GetMemberCount() {
    // The cast checks nothing: this adaptor must be made only for a KivFolder.
    const auto* folder = static_cast<const KivFolder*>(Object());
    return folder != nullptr ? boost::numeric_cast<int>(folder->GetMemberCount()) : -1;
}

IKivano::IKivObject* IIKivFolder::GetMemberAt(int index) {
    const auto* folder = static_cast<const KivFolder*>(Object());
    // With 3 members, index 2 is the last accepted; 3 and -1 answer null.
    if (folder == nullptr || index < 0 || static_cast<std::size_t>(index) >= folder->GetMemberCount())
        return nullptr;
    return folder->GetMember(static_cast<std::size_t>(index))->GetPluginAdaptor();
}

IKivano::IKivObject* IIKivFolder::GetMemberByName(const char* name) {
    KivObject* folder = Object();
    if (folder == nullptr || name == nullptr)
        return nullptr;
    KivObject* member = folder->FindMember(name);
    return member != nullptr ? member->GetPluginAdaptor() : nullptr;
}
