#pragma once
// The recorded outputs of a study: float values whose data is the whole recorded history of one
// model variable, row by row (one row per recorded state of the study).
//
// KivOutputFloatLink: shows another output's recorded data (data input and data files make
//   such links); by itself it records nothing.
// KivOutputFloat: the recorded output of a variable. Its storage has the shape abscissa
//   dimensions × variable dimensions: for a variable of k elements, row r holds the variable's k
//   values of one state at the element positions r·k to r·k + k − 1.
// KivOutputFloatPostProc: an output that takes its shape once from the variable it is linked to
//   and records the no-value marker (the largest finite double) in every position of a row.
//
// Outputs are made by the study's output tree (KivOutputFolder) and live below its "Output".

#include "Kivlang/KivFloat.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ADimensions;
class KivOutputFolder;

// The value that marks a recorded position without a value.
inline constexpr double kNoValueMarker = 1.7976931348623157e308;

class KivOutputFloatLink : public KivFloat {
    KIV_RUNTIME_CLASS(KivOutputFloatLink)
    KivOutputFloatLink(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The output whose data this one shows; null after construction.
    KivOutputFloatLink* GetLinkedOutput() const { return m_parts ? m_parts->linked : nullptr; }
    void SetLinkedOutput(KivOutputFloatLink* output);
    // The description text; empty after construction.
    const std::string& GetDescription() const;
    void SetDescription(std::string text);

    // A link answers with the linked output's data (its own data while it is not linked).
    AData* GetData() override;
    const AData* GetData() const override;

    // The output folder, the recorded variable's size list (ended by -2), rank and element count,
    // and the variable; a link answers with the linked output's (null, a lone -2, 0, 0 and null
    // while it is not linked).
    virtual KivOutputFolder* GetOutputFolder();
    virtual const std::int32_t* GetVariableDimensions() const;
    virtual int GetVariableRank() const;
    virtual int GetVariableElementCount() const;
    virtual KivValue* GetVariable() const;
    // Shapes the storage for the folder's abscissa sizes; nothing in a link.
    virtual void SizeStorage() {}
    // Records the variable's current values at the row; nothing in a link.
    virtual void RecordRow(int row) {}

    // What the object-information page shows: the recorded variable as the related object, and
    // the description text, else "This data object stores values of " the variable's complete
    // name and ".", followed by a line end.
    KivObject* GetRelatedObject() const { return GetVariable(); }
    bool HasSystemDescription() const override { return GetVariable() != nullptr; }
    void WriteSystemDescription(std::ostream& out) const override;

private:
    // What few outputs have, made when first set: the output a link shows and a description of
    // their own. A study's outputs have neither: without them a recorded output takes the heap's
    // block of 112 bytes rather than 160.
    struct LinkParts {
        KivOutputFloatLink* linked = nullptr;
        std::string description;
    };
    LinkParts& Parts() {
        if (m_parts == nullptr)
            m_parts = std::make_unique<LinkParts>();
        return *m_parts;
    }
    KivOutputFloatLink* Linked() const { return m_parts ? m_parts->linked : nullptr; }
    std::unique_ptr<LinkParts> m_parts;
};

class KivOutputFloat : public KivOutputFloatLink {
    KIV_RUNTIME_CLASS(KivOutputFloat)
    KivOutputFloat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // An output whose rows its folder keeps as one row leaves the folder's keeping.
    ~KivOutputFloat() override;

    // The storage is the output's own data. Rows that the output folder keeps as one row (see
    // KivOutputFolder::KeepConstantRows) are written into it first, so that every reader, and
    // whoever writes into it, finds the rows as recorded; the output then records into its
    // storage until the folder sizes it again.
    AData* GetData() override {
        WriteKeptRows();
        return KivFloat::GetData();
    }
    const AData* GetData() const override {
        WriteKeptRows();
        return KivFloat::GetData();
    }
    AFloatData& Data() {
        WriteKeptRows();
        return KivFloat::Data();
    }
    const AFloatData& Data() const {
        WriteKeptRows();
        return KivFloat::Data();
    }
    int AssignFromText(std::string_view text, int i, int assignState) override {
        WriteKeptRows();
        return KivFloat::AssignFromText(text, i, assignState);
    }
    // The storage as it lies, without the rows the folder keeps as one row: for the folder, which
    // places, sizes and fills it.
    AFloatData& StoredData() { return KivFloat::Data(); }
    const AFloatData& StoredData() const { return KivFloat::Data(); }
    // Whether the folder keeps the output's rows as one row (or shows another output's rows as
    // its own, see KivOutputFolder::KeepConstantRows).
    bool AreRowsKept() const { return (m_folderBits & kRowsKept) != 0; }
    // Whether the folder shows the output's rows as those of other outputs, which repeat them.
    bool AreRowsRepeated() const { return (m_folderBits & kRowsRepeated) != 0; }

    // Sets the recorded variable; the output folder then notes its record plan again.
    void SetVariable(KivValue* variable);
    void SetOutputFolder(KivOutputFolder* folder) {
        m_folderBits = reinterpret_cast<std::uintptr_t>(folder) | (m_folderBits & kFolderFlags);
    }

    // The owning output folder: the nearest KivOutputFolder among the owners, found on first use.
    KivOutputFolder* GetOutputFolder() override;
    const std::int32_t* GetVariableDimensions() const override;
    int GetVariableRank() const override;
    int GetVariableElementCount() const override;
    KivValue* GetVariable() const override { return m_variable; }
    // The storage takes the shape of the first n abscissa sizes of the output folder (n abscissa
    // outputs; a size the list lacks counts as 0) followed by the variable's dimensions.
    void SizeStorage() override;
    // The shape SizeStorage gives the storage, and its element count (-1 when a size is open).
    std::vector<std::int32_t> GetStorageShape();
    std::int64_t GetStorageCount();
    // Copies the variable's current elements into the row. A row outside the sized storage, or a
    // variable that is not a float value of the recorded element count, is a fatal error; nothing
    // is written then.
    void RecordRow(int row) override;

    // The number of rows the storage holds (its element count over the variable's).
    int GetRowCount() const;
    // The elements of stored row `row` (the variable's element count of them).
    const double* GetRowElements(int row) const;

protected:
    // Checks the row against the storage; raises the fatal error of RecordRow.
    double* RowForWriting(int row, int elementCount);

private:
    friend class KivOutputFolder;
    static constexpr std::uintptr_t kRowsKept = 1;
    static constexpr std::uintptr_t kRowsRepeated = 2;
    static constexpr std::uintptr_t kFolderFlags = kRowsKept | kRowsRepeated;
    KivOutputFolder* Folder() const {
        return reinterpret_cast<KivOutputFolder*>(m_folderBits & ~kFolderFlags);
    }
    // The folder keeps the rows as one row, or no longer.
    void SetRowsKept(bool kept) { m_folderBits = (m_folderBits & ~kRowsKept) | (kept ? kRowsKept : 0); }
    // Other outputs show the rows as theirs, or no longer.
    void SetRowsRepeated(bool repeated) {
        m_folderBits = (m_folderBits & ~kRowsRepeated) | (repeated ? kRowsRepeated : 0);
    }
    // The size list and pooled shape that SizeStorageAfter gave last (none at first): outputs of
    // one shape sized one after another take it without looking it up again.
    struct SizedShape {
        std::vector<std::int32_t> sizes;
        const ADimensions* shape = nullptr;
    };
    // GetStorageCount and SizeStorage for the abscissa sizes of the output's folder found once for
    // all its outputs: `abscissaCount` is their product (-1 when one is open), `abscissaSizes`
    // the sizes as GetStorageShape lists them.
    std::int64_t StorageCountAfter(std::int64_t abscissaCount) const;
    void SizeStorageAfter(const std::vector<std::int32_t>& abscissaSizes, SizedShape& last);
    // The rows the folder keeps, and those of the outputs that repeat this one's, are written
    // into their storage before anyone reads or writes this one's.
    void WriteKeptRows() const {
        if ((m_folderBits & kFolderFlags) != 0) [[unlikely]]
            WriteKeptRowsOut();
    }
    void WriteKeptRowsOut() const;

    KivValue* m_variable = nullptr;
    // The output folder, and in the low bits whether it keeps the output's rows as one row and
    // whether other outputs repeat its rows (a study's outputs are many: the flags take no room of
    // their own).
    std::uintptr_t m_folderBits = 0;
};

class KivOutputFloatPostProc : public KivOutputFloat {
    KIV_RUNTIME_CLASS(KivOutputFloatPostProc)
    KivOutputFloatPostProc(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Answered from the output's own shape (set by SetShape): rank 0 and one element until then.
    const std::int32_t* GetVariableDimensions() const override;
    int GetVariableRank() const override { return m_rank; }
    int GetVariableElementCount() const override { return m_elementCount; }
    // Every position of the row becomes the no-value marker.
    void RecordRow(int row) override;

    // The first variable linked becomes the output's variable and gives it its shape; later
    // links change nothing.
    virtual void LinkVariable(KivValue* variable);
    // Takes the size list (ended by -2) as the output's own shape. An open size (-1) or more
    // than 999 sizes is a fatal error.
    virtual void SetShape(const std::int32_t* sizes);

private:
    std::vector<std::int32_t> m_sizes{-2};
    int m_rank = 0;
    int m_elementCount = 1;
};

// True when the object is a KivOutputFloatLink or of a class derived from it.
bool IsKivOutputFloatLink(const KivObject* object);
