/*
 * Loads the deprecated HDF5 tree layout, either into objects that already exist or while creating
 * the missing ones. In both cases a group holds an optional Data dataset and container groups, and
 * each container holds one group per object, whose attributes give its name, class and links. The
 * two loaders therefore go down two HDF5 levels per recursion and leave the numbers to
 * ReadDataMember. A failure is noted in m_errorText and turns the result false, but the remaining
 * members are still read.
 */
#include "KivStd/CHDF_KivObject_KivDataTree_Deprecated.h"

#include "KivStd/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivValue.h"
#include "RUzod/CHDF5DataSetObject.h"
#include "RUzod/CHDF5GroupObject.h"

#include <H5Cpp.h>

// Reads the Data dataset of one object group. The group's own attributes, not the dataset, say
// which value the numbers belong to.
bool CHDF_KivObject_KivDataTree_Deprecated::ReadDataMember(H5::Group& location, KivFolder* folder,
                                                           bool creating, EvalMoment moment) {
    H5::DataSet dataSet = m_group->OpenDataSet(location, "Data");
    if (!m_group->GetLastError().empty()) {
        m_errorText += "DataSet Data can not be opened.\n";
        return false;
    }
    const int kind = NumberKind(dataSet);
    // A dataset of a kind that is not handled is passed over and does not count as a failure.
    if (kind == 0)
        return true;
    const std::string completeName = Reroot(ReadAttribute(location, "CompleteName"));
    if (creating) {
        RUzod::DataIO::CHDF5DataSetObject shape(0, nullptr, nullptr);
        KivValue* value = FindOrMakeValue(folder, completeName, ReadAttribute(location, "Name"), kind,
                                          shape.GetRank(dataSet), moment);
        if (value != nullptr)
            ReadNumbers(dataSet, value, completeName, true);
        return true;
    }
    // An empty path is not searched for; it ends in the error below.
    KivObject* found = completeName.empty() ? nullptr : folder->FindByPath(completeName);
    // Kind 1 needs a KivFloat and any other kind a KivInt. This test is what makes the static_cast
    // below valid, and it also rejects a null result.
    if (kind == 1 ? IsKivFloat(found) : IsKivInt(found)) {
        ReadNumbers(dataSet, static_cast<KivValue*>(found), completeName, false);
        return true;
    }
    m_errorText += completeName + " has no match object in the KIVDATA file.\n";
    return false;
}

// Fills objects that are already in the tree and creates none. The folder stays the same through
// the whole recursion, because values are found by their complete names and not by their place in
// the file.
bool CHDF_KivObject_KivDataTree_Deprecated::LoadIntoExisting(H5::Group& location, KivFolder* folder) {
    bool result = true;
    const std::uint64_t n = m_group->MemberCount(location);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::string type = m_group->MemberType(location, i);
        const std::string name = m_group->MemberName(location, i);
        if (type == "DataSet" && name == "Data") {
            if (!ReadDataMember(location, folder, false, EvalMoment::Const))
                result = false;
            continue;
        }
        if (type != "Group")
            continue;
        // The container only groups the objects, so its own attributes are not read.
        H5::Group container = m_group->OpenGroup(location, name);
        const std::uint64_t count = m_group->MemberCount(container);
        for (std::uint64_t j = 0; j < count; ++j) {
            const std::string memberName = m_group->MemberName(container, j);
            H5::Group group = m_group->OpenGroup(container, memberName);
            // Opening reports failure through GetLastError, so it has to be checked before the
            // group's attributes are used. A group that fails is skipped and its siblings are
            // still loaded.
            if (!m_group->GetLastError().empty()) {
                m_errorText += "Fail to retrieve groups' attribute values.\n";
                result = false;
                continue;
            }
            const std::string completeName = ReadAttribute(group, "CompleteName");
            const std::string refTarget = ReadAttribute(group, "RefTarget");
            // A non-empty RefTarget marks a reference: the existing object is pointed at the
            // target and the group is not searched any deeper.
            if (!refTarget.empty()) {
                if (KivObject* reference = folder->FindByPath(completeName)) {
                    RetargetReference(refTarget, reference);
                } else {
                    m_errorText += completeName + " has no match object in the KIVDATA file.\n";
                    result = false;
                }
            } else if (!LoadIntoExisting(group, folder)) {
                result = false;
            }
        }
    }
    return result;
}

// Works like LoadIntoExisting but makes missing folders and values on the way down, so the folder
// passed on changes with the depth. The evaluation moment is handed unchanged to everything
// created.
bool CHDF_KivObject_KivDataTree_Deprecated::LoadCreatingObjects(H5::Group& location, KivFolder* folder,
                                                                EvalMoment moment) {
    bool result = true;
    const std::uint64_t n = m_group->MemberCount(location);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::string type = m_group->MemberType(location, i);
        const std::string containerName = m_group->MemberName(location, i);
        if (type == "DataSet" && containerName == "Data") {
            if (!ReadDataMember(location, folder, true, moment))
                result = false;
            continue;
        }
        if (type != "Group")
            continue;
        H5::Group container = m_group->OpenGroup(location, containerName);
        const std::uint64_t count = m_group->MemberCount(container);
        for (std::uint64_t j = 0; j < count; ++j) {
            const std::string memberName = m_group->MemberName(container, j);
            H5::Group group = m_group->OpenGroup(container, memberName);
            if (!m_group->GetLastError().empty()) {
                m_errorText += "Fail to retrieve groups' attribute values.\n";
                result = false;
                continue;
            }
            const std::string name = ReadAttribute(group, "Name");
            const std::string completeName = Reroot(ReadAttribute(group, "CompleteName"));
            const std::string className = ReadAttribute(group, "ClassName");
            const std::string refTarget = ReadAttribute(group, "RefTarget");
            const std::string floatLink = ReadAttribute(group, "FloatLink");
            // The target may come later in the file, so the reference is only queued here. Its
            // parent is the object of location, not the container group in between, and
            // ResolvePendingReferences has to run afterwards to make it.
            if (!refTarget.empty()) {
                m_pendingReferences.push_back(
                    {Reroot(ReadAttribute(location, "CompleteName")), name, Reroot(refTarget)});
                continue;
            }
            // Objects with a FloatLink are left out together with everything below them, without
            // an error.
            if (!floatLink.empty())
                continue;
            // Members go into the current folder unless this group turns out to be a folder
            // itself, found or newly made.
            KivFolder* into = folder;
            KivObject* found = completeName.empty() ? nullptr : folder->FindByPath(completeName);
            // An existing folder is reused, so loading over a partly filled tree does not add a
            // second one. A found object that is not a folder leaves the current folder in place.
            if (found != nullptr) {
                if (KivFolder* foundFolder = KivFolder::DynamicCast(found))
                    into = foundFolder;
            } else if (!name.empty() && name.find('.') == std::string::npos) {
                // Only the two folder classes are made here. For a value nothing is created yet:
                // the recursion below meets its Data dataset, and ReadDataMember finds or makes
                // the value in the folder passed on.
                if (className == "KivOutputFolder")
                    into = CreateMember<KivOutputFolder>(folder, name.c_str(), InitDemand::Denied, moment);
                else if (className == "KivFolder")
                    into = CreateMember<KivFolder>(folder, name.c_str(), InitDemand::Denied, moment);
            }
            if (!LoadCreatingObjects(group, into, moment))
                result = false;
        }
    }
    return result;
}
