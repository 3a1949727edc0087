#pragma once
// KivInputKIVDATA: reads a ".kivdata.h5" data file (any of the three layouts an output folder
// saves) while the model is constructed. The stored root becomes an output folder below the
// object, with the stored folders, values and references beneath it, all constants that a model
// cannot assign. The file is read exactly once, right after the object is created.

#include "KivStd/datafiles/KivDataFileBase.h"

#include <memory>

class CHDF_KivObject;

class KivInputKIVDATA : public KivDataFileBase {
    KIV_RUNTIME_CLASS(KivInputKIVDATA)
    KivInputKIVDATA(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivInputKIVDATA() override;

    // Makes "FileName" a preprocessor-time value, evaluates it and reads the file.
    void AfterDeclaredCreation() override;
    // Reads the file that "FileName" names into a new output folder below the object. A file that
    // does not open, or has no known layout, is an error that creates nothing; a failing read is
    // fatal. No reader is held afterwards.
    void ReadDataFile();

    // The layout reader, held only while a read runs.
    const CHDF_KivObject* GetReader() const { return m_reader.get(); }
    // The moment given to what a read creates: Const once the object was constructed.
    EvalMoment GetReadMoment() const { return m_readMoment; }

private:
    std::unique_ptr<CHDF_KivObject> m_reader;
    EvalMoment m_readMoment{};
};
