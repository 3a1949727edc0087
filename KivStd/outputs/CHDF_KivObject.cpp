/*
 * Holds what the layouts of data files share: writing a file as a whole, showing progress, making
 * references late and recognising a layout. A save hands SaveReplacing a callback that fills an
 * HDF5 file in memory; the finished image goes to a temporary file, which then takes the target's
 * place. A load puts the references it meets into a list, and ResolvePendingReferences works it
 * off once the objects exist. Failures gather in one error text, which the steps append to.
 */
#include "KivStd/outputs/CHDF_KivObject.h"

#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "RUzod/hdf5/CHDF5GroupObject.h"
#include "core/FileReplacement.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// How much the memory of a file being built grows at a time: at least this much, and about as much
// as the whole file will need when that is more, so that the memory is seldom moved.
constexpr std::size_t kMinimumMemoryIncrement = std::size_t{1} << 20;
// Caps a single growth step at 1 GiB, however large the estimate is.
constexpr std::size_t kMaximumMemoryIncrement = std::size_t{1} << 30;

// What the saved subtree needs in a file, roughly: the elements of its values and some room for
// the names and attributes of every object.
std::size_t EstimateFileBytes(const KivObject* root) {
    std::size_t bytes = 0;
    // An explicit stack replaces recursion, so a deep tree does not use up the call stack. The
    // order of the visits does not matter for a sum.
    std::vector<const KivObject*> pending{root};
    while (!pending.empty()) {
        const KivObject* object = pending.back();
        pending.pop_back();
        // A float value with 1000 elements counts 256 + 8000 = 8256 bytes; a folder, or a value
        // without data, counts 256. The result only sets the growth step, so an error in it costs
        // speed and not correctness.
        bytes += 256;
        if (object->IsFolder()) {
            for (const KivObject* member : static_cast<const KivFolder*>(object)->GetMembers())
                pending.push_back(member);
        } else if (object->IsValue()) {
            const AData* data = static_cast<const KivValue*>(object)->GetData();
            if (data != nullptr)
                bytes +=
                    static_cast<std::size_t>(data->GetCount()) * (data->GetElementType() == ADataInt ? 4 : 8);
        }
    }
    return bytes;
}

// Writes the bytes into the file at the path; false with the system's reason when not all of them
// reached it.
bool WriteBytes(const std::string& path, const char* bytes, std::size_t size, std::string& reason) {
    // Without O_CREAT the file must exist already: the path is that of the temporary file which
    // FileReplacement has opened.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        // One call may take only part of the bytes, so the loop goes on from what was accepted. An
        // interrupted call is repeated; a result of zero counts as a failure, since the loop might
        // otherwise never end.
        const ssize_t written = ::write(descriptor, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            reason = written < 0 ? std::strerror(errno) : "no byte was written";
            ::close(descriptor);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    // Some file systems report a failed write only on closing, so the result of close decides as
    // well.
    if (::close(descriptor) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool CHDF_KivObject::IsValidFile(const std::string& fileName) {
    RUzod::DataIO::CHDF5GroupObject group;
    return group.CanOpenFile(fileName);
}

bool CHDF_KivObject::SaveReplacing(const std::string& fileName,
                                   const std::function<void(H5::H5File& file)>& write) {
    FileReplacement replacement(fileName);
    if (replacement.IsRefused()) {
        m_errorText += "Unable to open output file " + fileName + ". Operation skipped\n" +
                       replacement.GetRefusal() + "\n";
        return false;
    }
    if (!replacement.IsOpen()) {
        m_errorText += "Unable to open output file " + fileName + ". Operation skipped\n" +
                       replacement.GetFailure() + "\n";
        return false;
    }
    const std::string incomplete =
        "The file could not be written completely; " + fileName + " is left as it was: ";
    // The library's file is built in memory, so that no failing write of the disk reaches it (a
    // file whose closing fails cannot be closed safely again); the disk is written here.
    std::unique_ptr<char[]> image;
    std::size_t imageSize = 0;
    H5::Exception::dontPrint();
    try {
        H5::FileAccPropList access;
        const std::size_t estimate = EstimateFileBytes(m_root);
        // The increment is the estimate plus an eighth, within the two limits: an estimate of 8
        // MiB gives 9 MiB, one of 10 kB gives 1 MiB. The argument false switches the backing store
        // off, so closing the file writes nothing to the path.
        access.setCore(std::clamp(estimate + estimate / 8, kMinimumMemoryIncrement, kMaximumMemoryIncrement),
                       false);
        H5::H5File file(replacement.GetTemporaryPath(), H5F_ACC_TRUNC, H5::FileCreatPropList::DEFAULT,
                        access);
        write(file);
        // The image shows only what has reached the file's memory, so buffered data must be
        // flushed before it is taken.
        file.flush(H5F_SCOPE_GLOBAL);
        // Called without a buffer, the function returns only the size; the second call fills the
        // buffer and must report the same size.
        const ssize_t size = H5Fget_file_image(file.getId(), nullptr, 0);
        if (size < 0)
            throw H5::FileIException("H5Fget_file_image", "the image of the file is not available");
        imageSize = static_cast<std::size_t>(size);
        image.reset(new char[imageSize]); // no zeroing: the image fills it
        if (H5Fget_file_image(file.getId(), image.get(), imageSize) != size)
            throw H5::FileIException("H5Fget_file_image", "the image of the file is not available");
        // Closed within the try block, so that a failure to close also ends the save before the
        // disk is written.
        file.close();
    } catch (const H5::Exception& error) {
        m_errorText += incomplete + error.getDetailMsg() + "\n";
        return false;
    } catch (const std::bad_alloc&) {
        m_errorText += incomplete + "not enough memory\n";
        return false;
    }
    std::string reason;
    // Commit runs only after a complete write. An empty reason therefore means that the write
    // succeeded and the commit failed, and the text comes from the replacement.
    if (!WriteBytes(replacement.GetTemporaryPath(), image.get(), imageSize, reason) ||
        !replacement.Commit()) {
        m_errorText += incomplete + (reason.empty() ? replacement.GetFailure() : reason) + "\n";
        return false;
    }
    return true;
}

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

std::int32_t ProgressPercentageToShow(std::uint64_t processed, std::uint64_t total, std::int32_t lastShown) {
    if (total == 0)
        return -1;
    // The fraction is cut off: 3 of 200 objects are 1.5 percent and give 1, which is shown after 0
    // but yields -1 when 1 is already displayed.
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

bool CHDF_KivObject::ResolvePendingReferences() {
    bool allMade = true;
    for (const PendingReference& pending : m_pendingReferences) {
        // Without a new folder no parent is found, so each pending reference is reported as a
        // failure.
        KivObject* parent =
            m_newFolder != nullptr ? m_newFolder->FindByPath(pending.ParentCompleteName) : nullptr;
        KivFolder* parentFolder = KivFolder::DynamicCast(parent);
        if (parentFolder == nullptr) {
            m_errorText += "Cannot find parent object " + pending.ParentCompleteName + "\n";
            allMade = false;
            continue;
        }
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
    // The list is emptied even when some references failed, so a second call does not make the
    // others twice.
    m_pendingReferences.clear();
    return allMade;
}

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
    // Tested before the names, so three attributes decide for the older layout whatever they are
    // called. A layout that writes "FileType" must not end up with exactly three; the flat one
    // writes two.
    if (count == 3)
        return "TreeDeprecated";
    std::string result;
    for (int i = 0; i < count; ++i) {
        const H5::Attribute attribute = wrapper.OpenAttribute(top, static_cast<unsigned>(i));
        if (wrapper.AttributeName(attribute) != "FileType")
            continue;
        // The reason of a failed read is dropped: the caller gets an empty text, as for a file
        // that cannot be opened.
        std::string failure;
        ReadTextAttribute(top, "FileType", result, failure);
        break;
    }
    return result;
}

bool IsKivFloat(const KivObject* object) {
    return object != nullptr && object->IsDerivedFrom(KivFloat::GetRuntimeClass());
}

bool IsKivInt(const KivObject* object) {
    return object != nullptr && object->IsDerivedFrom(KivInt::GetRuntimeClass());
}

bool IsKivRefObject(const KivObject* object) {
    return object != nullptr && object->IsDerivedFrom(KivRefObject::GetRuntimeClass());
}

std::uint64_t CountSubtreeObjects(const KivObject* object) {
    // The object counts itself, so a folder with two values and a subfolder holding one value
    // gives 1 + 1 + 1 + 2 = 5. The object must not be null.
    std::uint64_t count = 1;
    if (object->IsFolder())
        for (const KivObject* member : static_cast<const KivFolder*>(object)->GetMembers())
            count += CountSubtreeObjects(member);
    return count;
}

bool ReadTextAttribute(const H5::H5Object& object, const std::string& name, std::string& text,
                       std::string& failure) {
    text.clear();
    H5::Exception::dontPrint();
    try {
        // A missing attribute is no failure: the result is false, but nothing is added to the
        // failure text, which lets callers treat the attribute as optional.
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
        // A fixed-length text may be padded with zeros: "Flat" in a field of eight bytes arrives
        // with four of them, and the comparison with "Flat" would fail if they stayed.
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

std::string Reroot(const std::string& text, const std::string& storedRoot, const std::string& currentRoot) {
    if (storedRoot.empty() || storedRoot == currentRoot)
        return text;
    // With the stored root "Main.Out" and the current root "Main.Run", the text "Main.Out.x"
    // becomes "Main.Run.x". A text that does not contain the stored root comes back unchanged.
    const std::size_t at = text.find(storedRoot);
    if (at == std::string::npos)
        return text;
    std::string result = text;
    result.replace(at, storedRoot.size(), currentRoot);
    return result;
}

std::string RegistryClassName(const KivObject* object) {
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr ? runtimeClass->GetClassName() : std::string();
}
