#include "Kivlang/KivMainFolder.h"

#include "Kivlang/KivTreeRoots.h"

#include <string_view>
#include <vector>

namespace {

// The binding kind that name resolution gives the names of global objects.
constexpr std::uint32_t kGlobalObjectBinding = 4;

} // namespace

KivConfigRegistry* KivConfigRegistry::Current() {
    auto* main = dynamic_cast<KivMainFolder*>(KivTreeRoots::GetModelRoot());
    return main != nullptr ? &main->GetConfigRegistry() : nullptr;
}

KivMainFolder::~KivMainFolder() {
    // The members' destructors look at the registry, which goes before the folder's own
    // destructor deletes them.
    while (!IsEmpty())
        delete GetMember(0);
}

KivObject* KivMainFolder::FindGlobalByIndexedName(const ACollectedStr& name) {
    if (name.GetBindingKind() != kGlobalObjectBinding || name.GetBindingIndex() < 0)
        return nullptr;
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    if (global == nullptr)
        return nullptr;
    return global->GetMember(static_cast<std::size_t>(name.GetBindingIndex()));
}

KivObject* KivMainFolder::FindObjectByPath(KivFolder* mainFolder, std::deque<std::string>& components,
                                           bool variant) {
    std::deque<std::string> path;
    path.swap(components);
    if (mainFolder == nullptr || path.empty() || path.front() != mainFolder->GetName().GetView())
        return nullptr;
    if (path.size() == 1)
        return mainFolder;
    const std::vector<std::string_view> segments(path.begin() + 1, path.end());
    return mainFolder->FindMemberAlongTexts(segments);
}

KivFolder* CreateFolderMember(const KivFolderMemberRecord& record) {
    const MemberSpec spec(record.demand, record.moment,
                          record.accessGiven ? record.access : AccessLevel::Normal);
    auto* folder = new KivFolder(record.owner, ACollectedStr::Collect(record.name), spec);
    folder->SetRuntimeClass(KivFolder::GetRuntimeClass());
    return folder;
}

void ClearHandlerLinksOf(KivFolder& folder) {
    folder.ClearHandlerLinks();
}
