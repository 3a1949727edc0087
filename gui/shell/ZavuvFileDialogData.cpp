/*
 * Holds the file dialog's memory as two members of a folder: the index of the last file type and
 * one folder path per type. The constructor fixes the list at four elements, and the index getter
 * and setter keep the index within them, since it selects the element that SetCurrentFolder
 * writes.
 */
#include "gui/shell/ZavuvFileDialogData.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/Parser/ADimensions.h"

namespace {

constexpr int kFileTypes = 4;

// Gives the list its fixed number of elements; the shape setter belongs to the value classes.
struct FixedShape : KivValue {
    static void Apply(KivValue& value, const std::int32_t* sizes) {
        AData* data = value.GetData();
        data->SetDimensions(sizes);
        // Naming the setter through FixedShape uses the access of a derived class, while the
        // pointer's type still belongs to KivValue. It can therefore be called on a value that is
        // not a FixedShape.
        void (KivValue::*setter)(const ADimensions*) = &FixedShape::SetDeclaredShape;
        (value.*setter)(data->GetDimensions());
    }
};

} // namespace

ZavuvFileDialogData::ZavuvFileDialogData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      FilesOfTypeIndex(
          KivIntVar::CreateMember(this, "FilesOfTypeIndex", InitDemand::Obligatory, EvalMoment::Const)),
      CurrentScriptFilesPath(CreateMember<KivStringVector>(this, "CurrentScriptFilesPath",
                                                           InitDemand::Obligatory, EvalMoment::Const)) {
    m_numberOfFileTypes = kFileTypes;
    // One dimension of four elements, closed by the end marker.
    static constexpr std::int32_t kSizes[] = {kFileTypes, ADimensions::EndMarker};
    FixedShape::Apply(*CurrentScriptFilesPath, kSizes);
    // Empty entries make GetFolder answer empty for a type that has no folder yet.
    for (int i = 0; i < kFileTypes; ++i)
        CurrentScriptFilesPath->SetStringAt(ACollectedStr::Collect(""), i);
}

int ZavuvFileDialogData::GetFilesOfTypeIndex() {
    const int index = FilesOfTypeIndex->Data()[0];
    if (index < 0 || index >= m_numberOfFileTypes) {
        // The stored value is corrected as well, so an index of 4 reads as 0 and stays 0.
        FilesOfTypeIndex->Data()[0] = 0;
        return 0;
    }
    return index;
}

void ZavuvFileDialogData::SetFilesOfTypeIndex(int index) {
    FilesOfTypeIndex->Data()[0] = index >= 0 && index < m_numberOfFileTypes ? index : 0;
}

void ZavuvFileDialogData::SetCurrentFolder(const char* folder) {
    const int index = GetFilesOfTypeIndex();
    if (index < CurrentScriptFilesPath->Data().GetCount())
        CurrentScriptFilesPath->SetStringAt(ACollectedStr::Collect(folder), index);
}

std::string ZavuvFileDialogData::GetFolder(int index) const {
    if (index < 0 || index >= CurrentScriptFilesPath->Data().GetCount())
        return {};
    return CurrentScriptFilesPath->GetStringAt(index).GetString();
}
