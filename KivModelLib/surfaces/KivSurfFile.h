#pragma once
// Surface-file values: file values whose names denote triangulated surfaces. For each name the
// value decides which file to load: the STL file, or Kivano's own KIVSURF file beside it
// (".kivsurf3", or the older ".kivsurf"). An STL file is converted into name.kivsurf3 beside it,
// which records the STL file's stamp (size and digest); the converted file is reused while the
// STL file keeps that stamp, and made again when the STL file changed or the KIVSURF file has no
// stamp. Without the STL file the latest KIVSURF file is loaded, and an older-format file is
// rewritten as .kivsurf3. A broken STL file stops the load with its name and what is wrong with
// it, and no KIVSURF file is written from it; so does a KIVSURF file that is damaged or holds no
// triangles. The value then owns one loaded mesh per name.
//
//   KivSurfFile       any number of names
//   KivSurfFileVar    one name (the FileName of an STL surface)
//   KivSurfFileArray  a list of names

#include "Kivlang/KivFile.h"

#include <memory>
#include <string>
#include <vector>

namespace RUzod {
class CKivSurfFile_Implementation;
}

class KivSurfFile : public KivFile {
    KIV_RUNTIME_CLASS(KivSurfFile)
    // Clears the process-wide "deprecated format warned" flag, so that a model's surface files
    // give that warning at most once.
    KivSurfFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                const std::int32_t* sizes = nullptr);
    ~KivSurfFile() override;

    // Resolves the names, then converts, loads and upgrades each entry not loaded yet.
    void DoLoadPostProcess() override;
    // The value's own update, then the resolution of the names.
    void Update() override;

    int GetMeshCount() const { return static_cast<int>(m_meshes.size()); }
    // The loaded mesh of entry i; null until loaded.
    RUzod::CKivSurfFile_Implementation* GetMesh(int i) const;
    // The KIVSURF file that entry i loads.
    const std::u16string& GetSurfFileName(int i) const { return m_surfFileNames.at(i); }
    // The file entry i's surface comes from: its STL file when there is one, else the KIVSURF
    // file it loads.
    std::u16string GetSourceFileName(int i) const;
    bool GetConvertFromStl(int i) const { return m_convertFromStl.at(i); }
    bool GetUpgradeFormat(int i) const { return m_upgradeFormat.at(i); }

private:
    void ResolveNames();
    void ResolveEntry(int i);
    void LoadEntry(int i);
    [[noreturn]] void Fail(const std::string& text) const;
    [[noreturn]] void FailEntry(int i, const std::string& text);

    std::vector<std::u16string> m_stlFileNames;
    std::vector<std::u16string> m_surfFileNames;
    std::vector<std::u16string> m_newSurfFileNames;
    std::vector<bool> m_convertFromStl;
    std::vector<bool> m_upgradeFormat;
    std::vector<std::unique_ptr<RUzod::CKivSurfFile_Implementation>> m_meshes;
    bool m_namesResolved = false;
    int m_resolvedCount = 0;
};

class KivSurfFileVar : public KivFixedShapeValue<KivSurfFile, KivValueShapes::Scalar> {
    KIV_RUNTIME_CLASS(KivSurfFileVar)
    KivSurfFileVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivSurfFileArray : public KivFixedShapeValue<KivSurfFile, KivValueShapes::Vector> {
    KIV_RUNTIME_CLASS(KivSurfFileArray)
    KivSurfFileArray(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
