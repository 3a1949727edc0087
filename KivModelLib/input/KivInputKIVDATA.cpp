/*
 * Loads a saved HDF5 data file into the model as soon as the object is declared. The hook that
 * runs after creation evaluates the file name and starts the read, which picks a reader class by
 * the layout detected in the file and lets it create the folder. The reader is a member that is
 * filled for a single read.
 */
#include "KivModelLib/input/KivInputKIVDATA.h"

#include "KivModelLib/DataInputMessages.h"
#include "KivStd/outputs/CHDF_KivObject_KivDataFlat.h"
#include "KivStd/outputs/CHDF_KivObject_KivDataTree.h"
#include "KivStd/outputs/CHDF_KivObject_KivDataTree_Deprecated.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/SystemMessages.h"
#include "core/TextEncoding.h"

#include <optional>
#include <string>

KivInputKIVDATA::KivInputKIVDATA(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDataFileBase(owner, name, std::move(spec)) {}

// Defined here, where the reader classes are complete: the header only forward-declares the type
// that its unique_ptr has to delete.
KivInputKIVDATA::~KivInputKIVDATA() = default;

void KivInputKIVDATA::AfterDeclaredCreation() {
    KivDataFileBase::AfterDeclaredCreation();
    m_readMoment = EvalMoment::Const;
    GetFileName().EvaluateAsPreprocessorVariable();
    ReadDataFile();
}

void KivInputKIVDATA::ReadDataFile() {
    const std::string fileName = DecodeCharRefsToString(GetFileName().GetFileName().GetView());
    // An unrecognised layout matches no branch below, leaves m_reader null and ends in the same
    // error as a file the reader rejects.
    const std::string layout = DetectKivDataFileType(fileName);
    if (layout == "Tree") {
        m_reader = std::make_unique<CHDF_KivObject_KivDataTree>(this);
    } else if (layout == "Flat") {
        m_reader = std::make_unique<CHDF_KivObject_KivDataFlat>(this);
    } else if (layout == "TreeDeprecated") {
        m_reader = std::make_unique<CHDF_KivObject_KivDataTree_Deprecated>(this);
        ASystemMessages::AError_DeprecatedMessage(
            fileName.c_str(), "The format of .kivdata.h5 has been redesigned. This file's "
                              "format is deprecated. Please save the data with the new format.")
            .Report(__FILE__, __LINE__);
    }
    if (m_reader != nullptr && m_reader->IsValidFile(fileName)) {
        if (!m_reader->LoadAsNewFolder(fileName, m_readMoment)) {
            // The report ends the load: the reader goes first.
            const std::string failure = m_reader->GetErrorText();
            // The message was copied into its own string above, so it outlives the reader.
            m_reader.reset();
            AErrorInKivInputKIVDATA(this, failure.c_str()).Report(__FILE__, __LINE__);
        }
    } else {
        AErrorInFile(static_cast<const KivValue*>(&GetFileName()), "Fail to open the file.", std::nullopt,
                     true)
            .Report(__FILE__, __LINE__);
    }
    m_reader.reset();
}
