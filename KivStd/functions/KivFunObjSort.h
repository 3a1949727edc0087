#pragma once
// "ObjSort" (KivFunObjSort): a copy of an array with its rows (the blocks that share the first
// index) reordered by sort keys.
//
//   ObjSort(Data), ObjSort(Data, &Key)
//
// The keys are the elements of the value that Key points to, else those of the function object's
// member "Key", else the elements of Data itself; key i belongs to row i. Data may hold numbers,
// integers, texts, object pointers, files or enumeration constants (which give their numbers);
// keys may be numbers, integers, enumeration constants (ordered by their numbers), texts or files,
// not object pointers. A model may declare a sort function of its own and set its members:
//   "Key"                   the default key value (a number, integer or text value);
//   "Ascending"             On (default): smallest key first; Off: largest first;
//   "UseEncodingInStrings"  On (default): a text key is compared after its character references
//                           ("&#66;") are decoded; Off: as it is written.
//
// Texts and file names compare without regard to case: each character is lower-cased as the
// "C.UTF-8" locale does (whatever the user's locale) and the characters compare by their code
// points. A NaN key sorts after every number in both directions; rows with equal keys keep their
// order.
//
// With more keys than rows, a row of the result is empty (0, an empty text, no object) where its
// key belongs to no row of Data; with fewer keys than rows, the rows without a key are empty.

#include "KivStd/functions/KivFunObjBase.h"

class KivObjectPtrVar;
class KivSwitchVar;

class KivFunObjSort : public KivFunObjBase {
    KIV_RUNTIME_CLASS(KivFunObjSort)
    KivFunObjSort(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivObjectPtrVar& GetKey() const { return *m_key; }
    KivSwitchVar& GetAscending() const { return *m_ascending; }
    KivSwitchVar& GetUseEncodingInStrings() const { return *m_useEncodingInStrings; }

private:
    KivObjectPtrVar* m_key;
    KivSwitchVar* m_ascending;
    KivSwitchVar* m_useEncodingInStrings;
};
