/*
 * Supplies what reading and writing object trees in HDF5 files have in common: progress display,
 * file type detection, text attributes, type tests and path handling. References met while loading
 * are queued in m_pendingReferences and made in one go by ResolvePendingReferences, once the
 * objects they point to can be found by path. Problems are mostly gathered as text for the caller,
 * in m_errorText or a failure string, instead of being thrown.
 */
#include "KivStd/CHDF_KivObject.h"

#include "KivStd/KivOutputFolder.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "RUzod/CHDF5GroupObject.h"

#include <H5Cpp.h>

bool CHDF_KivObject::IsValidFile(const std::string& fileName) {
    RUzod::DataIO::CHDF5GroupObject group;
    return group.CanOpenFile(fileName);
}

// Counts one more object and touches the display only when the whole percentage has grown, so a
// large tree does not cause an update per object. The last percentage is remembered even when
// there is no application to show it.
void CHDF_KivObject::ProgressStep() {
    ++m_processedCount;
    const std::int32_t percentage =
        ProgressPercentageToShow(m_processedCount, m_totalObjectCount, m_lastPercentage);
    if (percentage < 0)
        return;
    m_lastPercentage = percentage;
    if (IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance())
        app->SetProgress(percentage);
}

// Answers -1 when there is nothing new to show, which includes a total of 0. The fraction is cut
// off: 1 of 8 objects is 12.5 and gives 12, and a further call with lastShown at 12 gives -1 until
// the value reaches 13.
std::int32_t ProgressPercentageToShow(std::uint64_t processed, std::uint64_t total, std::int32_t lastShown) {
    if (total == 0)
        return -1;
    const auto percentage =
        static_cast<std::int32_t>(static_cast<double>(processed) / static_cast<double>(total) * 100.0);
    // Every growth of the percentage is shown, so that small trees move the display as well.
    return percentage > lastShown ? percentage : -1;
}

void CHDF_KivObject::BeginProgress(const char* text) {
    if (IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance())
        app->BeginProgress(text, 100, 0, 100);
}

void CHDF_KivObject::EndProgress() {
    if (IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance())
        app->EndProgress();
}

// Must run after the tree has been created, because both the parent and the target are looked up
// by path below m_newFolder. An entry that fails adds a line to the error text and the rest are
// still tried.
bool CHDF_KivObject::ResolvePendingReferences() {
    bool allMade = true;
    for (const PendingReference& pending : m_pendingReferences) {
        KivObject* parent =
            m_newFolder != nullptr ? m_newFolder->FindByPath(pending.ParentCompleteName) : nullptr;
        KivFolder* parentFolder = KivFolder::DynamicCast(parent);
        if (parentFolder == nullptr) {
            m_errorText += "Cannot find parent object " + pending.ParentCompleteName + "\n";
            allMade = false;
            continue;
        }
        // A parent was found, so m_newFolder is known to be non-null here.
        KivObject* target = m_newFolder->FindByPath(pending.TargetCompleteName);
        if (target == nullptr) {
            m_errorText += "Cannot find reference " + pending.TargetCompleteName + "\n";
            allMade = false;
            continue;
        }
        auto* reference =
            new KivRefObject(parentFolder, ACollectedStr::Collect(pending.Name.c_str()),
                             MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal),
                             target->GetDynamicRuntimeClass());
        reference->SetRuntimeClass(KivRefObject::GetRuntimeClass());
        reference->SetTarget(target);
    }
    // The queue is emptied whatever the outcome, so failed entries are not tried again by a later
    // call.
    m_pendingReferences.clear();
    return allMade;
}

// Judges a file by the attributes of its first top-level member. An empty answer means that the
// file could not be opened, has no member, or carries no readable FileType.
std::string DetectKivDataFileType(const std::string& fileName) {
    RUzod::DataIO::CHDF5GroupObject wrapper;
    if (!wrapper.CanOpenFile(fileName))
        return {};
    const std::string topName = wrapper.FileMemberName(fileName, 0);
    if (topName.empty())
        return {};
    H5::Group top = wrapper.OpenFileGroup(fileName, topName);
    if (!wrapper.GetLastError().empty())
        return {};
    const int count = wrapper.AttributeCount(top);
    // The count decides before any name is looked at: exactly three attributes mark the deprecated
    // tree layout, even if one of them were called FileType.
    if (count == 3)
        return "TreeDeprecated";
    std::string result;
    for (int i = 0; i < count; ++i) {
        const H5::Attribute attribute = wrapper.OpenAttribute(top, static_cast<unsigned>(i));
        if (wrapper.AttributeName(attribute) != "FileType")
            continue;
        std::string failure;
        ReadTextAttribute(top, "FileType", result, failure);
        break;
    }
    return result;
}

// Null answers false here and in the two tests below, so the result of a path search can be passed
// straight in. Objects of derived classes count as well.
bool IsKivFloat(const KivObject* object) {
    return object != nullptr && object->IsDerivedFrom(KivFloat::GetRuntimeClass());
}

bool IsKivInt(const KivObject* object) {
    return object != nullptr && object->IsDerivedFrom(KivInt::GetRuntimeClass());
}

bool IsKivRefObject(const KivObject* object) {
    return object != nullptr && object->IsDerivedFrom(KivRefObject::GetRuntimeClass());
}

// The object itself is included, so a folder holding two plain values counts as 3. The object must
// not be null.
std::uint64_t CountSubtreeObjects(const KivObject* object) {
    std::uint64_t count = 1;
    if (object->IsFolder())
        for (const KivObject* member : static_cast<const KivFolder*>(object)->GetMembers())
            count += CountSubtreeObjects(member);
    return count;
}

// A missing attribute answers false and leaves failure as it was, while an unsuitable or
// unreadable one also appends a message. Callers can thus tell absent from broken by looking at
// failure.
bool ReadTextAttribute(const H5::H5Object& object, const std::string& name, std::string& text,
                       std::string& failure) {
    text.clear();
    // Turns off HDF5's automatic printing of its error stack, since errors are reported through
    // failure. The setting belongs to the HDF5 library and is not restored on return.
    H5::Exception::dontPrint();
    try {
        if (!object.attrExists(name))
            return false;
        const H5::Attribute attribute = object.openAttribute(name);
        if (attribute.getTypeClass() != H5T_STRING || attribute.getSpace().getSimpleExtentNpoints() != 1) {
            failure += "The attribute " + name + " is not a single text.\n";
            return false;
        }
        // Read with the attribute's own string type: no conversion of the padding, so a text
        // stored without a terminating zero keeps its last character.
        const H5::StrType type = attribute.getStrType();
        attribute.read(type, text);
        // A fixed-length string can come back with its zero padding; everything from the first
        // zero on is dropped.
        const std::size_t end = text.find('\0');
        if (end != std::string::npos)
            text.erase(end);
        return true;
    } catch (const H5::Exception& error) {
        failure += "The attribute " + name + " could not be read: " + error.getDetailMsg() + "\n";
        text.clear();
        return false;
    }
}

// Swaps the first occurrence of the stored root for the current one: with the roots Old and New,
// Old.A.B becomes New.A.B. An empty stored root must return early, since a search for it would
// match at position 0 and put the current root in front of every text.
std::string Reroot(const std::string& text, const std::string& storedRoot, const std::string& currentRoot) {
    if (storedRoot.empty() || storedRoot == currentRoot)
        return text;
    const std::size_t at = text.find(storedRoot);
    if (at == std::string::npos)
        return text;
    std::string result = text;
    result.replace(at, storedRoot.size(), currentRoot);
    return result;
}

// An object without a runtime class gives an empty name; the object itself must not be null.
std::string RegistryClassName(const KivObject* object) {
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr ? runtimeClass->GetClassName() : std::string();
}
