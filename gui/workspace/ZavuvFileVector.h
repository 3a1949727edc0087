#pragma once
// ZavuvFileVector: the branches of an include tree that the file browser remembers between
// sessions. Entry i is (BranchOwnerNames[i], BranchMemberNames[i], IncludeLineNums[i]): an
// including file, the file it includes and the line of the include. The folder writes itself as
// any folder does, its three lists one after the other.

#include "Kivlang/KivFolder.h"

class ZavuvIntVector;
class ZavuvStringVector;

class ZavuvFileVector : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvFileVector)
    // The folder with its three lists, each Obligatory, Const, Normal.
    ZavuvFileVector(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Appends a branch to the three lists (a null owner as the empty text, a null member too);
    // the new entry's index.
    virtual int AddBranch(const char* owner, const char* member, int line);
    // 1 when entry `index` holds the branch, else 0: the stored member text and line must equal
    // the given ones, and the owner texts too when both the given and the stored owner are
    // non-empty. An index that is negative or not below the length of any of the three lists
    // gives 0. Texts compare byte by byte.
    int MatchBranch(int index, const char* owner, const char* member, int line) const;
    // Removes entry `index` from the three lists; the new length of the line list. An index
    // outside the line list throws std::out_of_range (and changes nothing).
    int RemoveBranch(int index);

    ZavuvStringVector& GetBranchOwnerNames() const { return *m_ownerNames; }
    ZavuvStringVector& GetBranchMemberNames() const { return *m_memberNames; }
    ZavuvIntVector& GetIncludeLineNums() const { return *m_lineNumbers; }

private:
    ZavuvStringVector* m_ownerNames;
    ZavuvStringVector* m_memberNames;
    ZavuvIntVector* m_lineNumbers;
};
