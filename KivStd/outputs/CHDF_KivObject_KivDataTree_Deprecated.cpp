/*
 * Loads data files in which values as well as folders are groups: a group carries the name
 * attributes, a dataset "Data" holds its numbers, and its members lie one level further down,
 * inside container groups. Both loads run the same walk, ReadContainers, and pass it a callback
 * that recurses into the load for each member group. A value is therefore read one call deeper,
 * when the walk of its own group meets "Data".
 */
#include "KivStd/outputs/CHDF_KivObject_KivDataTree_Deprecated.h"

#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivValue.h"
#include "RUzod/hdf5/CHDF5GroupObject.h"

#include <H5Cpp.h>

// The attributes come from the group around "Data", not from the dataset. When creating, a value
// that is refused shows only in the error text, since ReadFoundOrMadeValue returns no result.
bool CHDF_KivObject_KivDataTree_Deprecated::ReadDataMember(H5::Group& location, KivFolder* folder,
                                                           bool creating, EvalMoment moment) {
    H5::DataSet dataSet = m_group->OpenDataSet(location, "Data");
    if (!m_group->GetLastError().empty()) {
        m_errorText += "DataSet Data can not be opened.\n";
        return false;
    }
    const int kind = NumberKind(dataSet);
    // Texts are passed over without failing the load.
    if (kind == 0)
        return true;
    const std::string completeName = Reroot(ReadAttribute(location, "CompleteName"));
    if (!creating)
        return ReadExistingValue(dataSet, folder, completeName, kind);
    ReadFoundOrMadeValue(dataSet, folder, completeName, ReadAttribute(location, "Name"), kind, moment);
    return true;
}

// A failed member makes the result false but does not stop the walk, so its siblings are still
// read.
template <typename GroupReader>
bool CHDF_KivObject_KivDataTree_Deprecated::ReadContainers(H5::Group& location, KivFolder* folder,
                                                           bool creating, EvalMoment moment,
                                                           GroupReader readGroup) {
    bool result = true;
    const std::uint64_t n = m_group->MemberCount(location);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::string type = m_group->MemberType(location, i);
        const std::string name = m_group->MemberName(location, i);
        if (type == "DataSet" && name == "Data") {
            ++m_membersMet;
            if (!ReadDataMember(location, folder, creating, moment))
                result = false;
            continue;
        }
        if (type != "Group")
            continue;
        H5::Group container = m_group->OpenGroup(location, name);
        const std::uint64_t count = m_group->MemberCount(container);
        for (std::uint64_t j = 0; j < count; ++j) {
            // Counted before the depth check, so that a file whose members are all refused still
            // counts as holding something.
            ++m_membersMet;
            // Only member groups add a level, not their containers. The break skips
            // LeaveGroupLevel, which pairs with a successful entry; the siblings lie equally deep,
            // so the rest of this container is left too.
            if (!EnterGroupLevel()) {
                result = false;
                break;
            }
            const std::string memberName = m_group->MemberName(container, j);
            H5::Group group = m_group->OpenGroup(container, memberName);
            if (!m_group->GetLastError().empty()) {
                m_errorText += "Fail to retrieve groups' attribute values.\n";
                result = false;
            } else if (!readGroup(group)) {
                result = false;
            }
            LeaveGroupLevel();
        }
    }
    return result;
}

bool CHDF_KivObject_KivDataTree_Deprecated::LoadIntoExisting(H5::Group& location, KivFolder* folder) {
    return ReadContainers(location, folder, false, EvalMoment::Const, [&](H5::Group& group) {
        const std::string completeName = ReadAttribute(group, "CompleteName");
        const std::string refTarget = ReadAttribute(group, "RefTarget");
        if (!refTarget.empty())
            return RetargetStoredReference(folder, completeName, refTarget);
        // The folder stays the same at every depth, because values are looked up by complete name.
        return LoadIntoExisting(group, folder);
    });
}

bool CHDF_KivObject_KivDataTree_Deprecated::LoadCreatingObjects(H5::Group& location, KivFolder* folder,
                                                                EvalMoment moment) {
    return ReadContainers(location, folder, true, moment, [&](H5::Group& group) {
        std::string name;
        std::string completeName;
        std::string className;
        // A queued reference or a float link is no failure.
        if (!IsStoredFolder(location, group, name, completeName, className))
            return true;
        KivFolder* into = folder;
        KivObject* found = completeName.empty() ? nullptr : folder->FindByPath(completeName);
        if (found != nullptr) {
            if (KivFolder* foundFolder = KivFolder::DynamicCast(found))
                into = foundFolder;
        } else if (!name.empty() && name.find('.') == std::string::npos) {
            // Any other class, such as a value's, makes no folder: `into` stays the enclosing
            // folder, and the recursion makes the value there from "Data".
            if (className == "KivOutputFolder")
                into = CreateMember<KivOutputFolder>(folder, name.c_str(), InitDemand::Denied, moment);
            else if (className == "KivFolder")
                into = CreateMember<KivFolder>(folder, name.c_str(), InitDemand::Denied, moment);
            // A new folder counts as read, so a file of empty folders does not pass for one that
            // gave nothing.
            if (into != folder)
                ++m_objectsRead;
        }
        return LoadCreatingObjects(group, into, moment);
    });
}
