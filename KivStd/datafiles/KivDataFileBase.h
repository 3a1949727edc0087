#pragma once
// KivDataFileBase: the base of the file objects of a model: the input file that reads a table of
// numbers, the output files that write a study's results, and the data readers and writers built
// on them. Every file has a "FileName" and an update counter "UpdData" that depends on it; each
// evaluation of the counter runs UpdateData, where readers load their data.

#include "Kivlang/KivFolder.h"

class KivFileVar;
class KivIntVar;

class KivDataFileBase : public KivFolder {
    KIV_RUNTIME_CLASS(KivDataFileBase)
    KivDataFileBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivIntVar& GetUpdData() const { return *m_updData; }
    KivFileVar& GetFileName() const { return *m_fileName; }

    // Run at every evaluation of "UpdData": adds 1 to it here; readers load their data.
    virtual void UpdateData();

private:
    KivIntVar* m_updData;
    KivFileVar* m_fileName;
};
