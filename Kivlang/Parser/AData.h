#pragma once
// AData: the typed, shaped data array that holds the contents of every value of a model,
// the result of every expression node and the data handed to function-extension libraries.
//
// Elements are stored row-major in one block (inside the array itself for one number, two
// integers or one object pointer, see ASmallElements.h); the shape is a pooled ADimensions, whose
// element count is the array's. Element
// operations answer the IKivano::IADataResult codes and never throw; the array-building
// operations (AssignSubArray, AssignStacked) throw ADataInitializationError.

#include "Kivlang/IAData.h"
#include "Kivlang/Parser/ADimensions.h"
#include "Kivlang/Parser/ASmallElements.h"
#include "core/ACollectedStr.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class ANumberFormat;
class KivValue;

// Thrown by value when data arrays cannot be combined (bad row, mixed shapes or types).
class ADataInitializationError {};

// The address of a data array's shape, with the marks of where its elements are
// (ASmallElements) in the two low bits that every shape's address leaves free. Taking another
// shape keeps the marks.
class ADataShapeRef {
public:
    explicit ADataShapeRef(const ADimensions* shape) : m_bits(reinterpret_cast<std::uintptr_t>(shape)) {}
    ADataShapeRef(const ADataShapeRef&) = delete;
    ADataShapeRef& operator=(const ADimensions* shape) {
        m_bits = reinterpret_cast<std::uintptr_t>(shape) | (m_bits & kMarks);
        return *this;
    }
    ADataShapeRef& operator=(const ADataShapeRef& other) { return *this = other.Get(); }

    const ADimensions* Get() const { return reinterpret_cast<const ADimensions*>(m_bits & ~kMarks); }
    const ADimensions* operator->() const { return Get(); }
    operator const ADimensions*() const { return Get(); }
    // The word whose two low bits hold the element storage's marks.
    std::uintptr_t& Marks() { return m_bits; }
    std::uintptr_t Marks() const { return m_bits; }

private:
    static constexpr std::uintptr_t kMarks = 3;
    static_assert(alignof(ADimensions) > kMarks, "a shape's address leaves two low bits free");
    std::uintptr_t m_bits;
};

// Element type numbers.
enum ADataElementType : int {
    ADataDouble = 0,
    ADataInt = 1,
    ADataEnum = 2,
    ADataString = 3,
    ADataFile = 4,
    ADataObjectPtr = 5,
};

class AData : public IKivano::ADataBaseImpl {
public:
    AData() = default;
    AData(const AData&) = delete;
    AData& operator=(const AData&) = delete;

    // --- extension-library interface ---
    int GetRank() const override { return shape_->GetRank(); }
    int GetCount() const override { return shape_->GetCount(); }
    int GetSize(int i) const override { return shape_->GetSize(i); }
    int FlatIndex(int i, int j, int k, int l) const override;
    int FlatIndex(int i, int j, int k) const override;
    int FlatIndex(int i, int j) const override;
    int FlatIndex(int i) const override;
    int GetString(const char** text, int i) const override { return IKivano::IADataTypeNotSupported; }
    int GetInt(int* value, int i) const override { return IKivano::IADataTypeNotSupported; }
    int GetDouble(double* value, int i) const override { return IKivano::IADataTypeNotSupported; }
    int SetString(const char* text, int i) override { return IKivano::IADataTypeNotSupported; }
    int SetInt(int value, int i) override { return IKivano::IADataTypeNotSupported; }
    int SetDouble(double value, int i) override { return IKivano::IADataTypeNotSupported; }
    int GetPlugInType() const override { return IKivano::PlugInOther; }
    KivEnumState** EnumElements() override { return nullptr; }
    double* DoubleElements() override { return nullptr; }
    const double* DoubleElements() const override { return nullptr; }
    int32_t* IntElements() override { return nullptr; }
    const int32_t* IntElements() const override { return nullptr; }
    TFileData* FileElements() override { return nullptr; }
    const TFileData* FileElements() const override { return nullptr; }
    TObjectPtrData* ObjectPtrElements() override { return nullptr; }
    const TObjectPtrData* ObjectPtrElements() const override { return nullptr; }
    ACollectedStr* StringElements() override { return nullptr; }
    ~AData() override = default;

    // --- the language core's operations ---
    // Replaces `text` with element i. Numbers use the style (shortest round-trip text without
    // one); with `quote`, strings are written as a literal that reads back to the same text.
    virtual void ElementToText(std::string& text, int i, const ANumberFormat* style, bool quote) const = 0;
    // Sets elements from <= i < to to zero (0, 0.0, the empty string, no state).
    virtual void ZeroRange(int from, int to) = 0;
    // Reads the whole text into element i: 1 done, 0 rejected (element unchanged).
    virtual int ElementFromText(std::string_view text, int i) = 0;
    // The states an enumeration accepts; none for other element types.
    virtual const std::vector<KivEnumState*>* GetEnumStates() const { return nullptr; }
    // Same element type, equal shapes and equal elements (a NaN is never equal).
    virtual bool IsEqual(const AData& other) const = 0;
    bool IsNotEqual(const AData& other) const { return !IsEqual(other); }
    // A new, empty, free-standing data array of the same class.
    virtual std::unique_ptr<AData> NewEmpty() const = 0;
    virtual const char* GetTypeName() const = 0;
    virtual int GetElementType() const = 0;
    virtual int GetElementSize() const = 0;
    virtual void* Elements() = 0;
    virtual const void* Elements() const = 0;
    // Adjusts the element storage after a shape change from oldCount to newCount elements.
    virtual void Resize(int oldCount, int newCount) = 0;
    // target[firstTarget + m] = source[firstSource + m] for m < n; the source is storage of the
    // same element type (as answered by Elements()).
    virtual void CopyRange(const void* source, int firstTarget, int firstSource, int n) = 0;

    // --- shape ---
    const ADimensions* GetDimensions() const { return shape_; }
    void SetDimensions(const int32_t* sizes);
    void SetDimensions(const std::vector<int32_t>& sizes);
    // The size of each dimension, the outermost first (empty for a scalar).
    std::vector<int32_t> GetSizes() const;
    // Takes the shape of another data array's descriptor (pooled, or the undefined one, which
    // leaves no elements).
    void SetShape(const ADimensions* shape);
    void SetDimension(int32_t size, int index);
    // A vector of n elements, all zero.
    void SetVectorSize(int n);

    // --- copying ---
    // Takes the source's shape and elements; the element types must agree (else throws).
    void Assign(const AData& source);
    // Row i of the source: its shape without the first dimension.
    void AssignSubArray(const AData& source, int i);
    // The value of a brace expression: one more dimension in front of the common shape.
    void AssignStacked(const std::vector<const AData*>& list);
    // Element i becomes a copy of the source's first element.
    void CopyElementFrom(const AData& source, int i);
    int32_t LinearIndex(const int32_t* subscripts) const { return shape_->LinearIndex(subscripts); }

    // --- brace text: {1, 2, 3}, {{1, 2}, {3, 4}}; a scalar is its element alone ---
    void WriteValueText(std::string& text, int indent, int depth, int& counter, const ANumberFormat* style,
                        bool quote) const;
    void WriteSubArrayText(std::string& text, int indent, const std::vector<int32_t>& subscripts, int depth,
                           int& counter, const ANumberFormat* style, bool quote) const;
    std::string ValueText(const ANumberFormat* style = nullptr, bool quote = true) const;

    // The value whose data this is; null for free-standing data (an expression's result, a copy).
    // The data inside a value answers its value (KivValueTemplate), so that it keeps no pointer
    // of its own.
    virtual KivValue* GetOwner() const { return nullptr; }

protected:
    ADataShapeRef shape_{ADimensions::Undefined()};

private:
    int CheckedIndex(const int32_t* subscripts, int n) const;
};

// The subscripts of one flat element index and their text "[1][2]"; recomputed only when asked
// for another index.
class ADataSubscriptText {
public:
    explicit ADataSubscriptText(const AData& data) : data_(data) {}
    const std::vector<int32_t>& Subscripts(int index);
    const std::string& Text(int index);

private:
    const AData& data_;
    int subscriptIndex_ = -1;
    int textIndex_ = -1;
    std::vector<int32_t> subscripts_;
    std::string text_;
};

namespace kiv_detail {
template <typename T> struct ADataTraits;
// Whether the elements are small plain values, which an ASmallElements keeps (so that an array of
// one number needs no heap block); other elements (texts, file names) stay in a vector.
template <typename T>
inline constexpr bool
    kSmallElements = std::is_trivially_copyable_v<T>&& std::is_trivially_destructible_v<T> && sizeof(T) <= 16;
template <typename T>
using ADataStorage = std::conditional_t<kSmallElements<T>, ASmallElements<T>, std::vector<T>>;
} // namespace kiv_detail

// The storage and element operations common to every element type T with type number K.
template <typename T, int K> class ADataTemplate : public AData {
public:
    using AData::AData;
    using Element = T;
    ~ADataTemplate() override {
        if constexpr (kiv_detail::kSmallElements<T>)
            elements_.Free(shape_.Marks());
    }

    int GetElementType() const override { return K; }
    int GetElementSize() const override { return static_cast<int>(sizeof(T)); }
    void* Elements() override { return ElementCount() == 0 ? nullptr : ElementData(); }
    const void* Elements() const override { return ElementCount() == 0 ? nullptr : ElementData(); }

    void Resize(int oldCount, int newCount) override {
        if (oldCount == newCount)
            return;
        const std::size_t before = static_cast<std::size_t>(oldCount > 0 ? oldCount : 0);
        const std::size_t after = static_cast<std::size_t>(newCount > 0 ? newCount : 0);
        bool zeroed = false;
        if constexpr (kiv_detail::kSmallElements<T>)
            zeroed = elements_.Resize(before, after, kiv_detail::ADataTraits<T>::Zero(), shape_.Marks());
        else
            elements_.resize(after, kiv_detail::ADataTraits<T>::Zero());
        if (newCount > oldCount && !zeroed)
            ZeroRange(oldCount < 0 ? 0 : oldCount, newCount);
    }
    void ZeroRange(int from, int to) override {
        T* elements = ElementData();
        for (int i = from < 0 ? 0 : from; i < to && i < static_cast<int>(ElementCount()); ++i)
            elements[i] = kiv_detail::ADataTraits<T>::Zero();
    }
    void CopyRange(const void* source, int firstTarget, int firstSource, int n) override {
        const T* from = static_cast<const T*>(source);
        T* elements = ElementData();
        for (int m = 0; m < n; ++m)
            elements[firstTarget + m] = from[firstSource + m];
    }
    bool IsEqual(const AData& other) const override {
        if (other.GetElementType() != K || !shape_->IsEqual(*other.GetDimensions()))
            return false;
        const T* theirs = static_cast<const T*>(other.Elements());
        const T* mine = ElementData();
        for (std::size_t i = 0; i < ElementCount(); ++i)
            if (!kiv_detail::ADataTraits<T>::Equal(mine[i], theirs[i]))
                return false;
        return true;
    }

    // Element access for the element types without a plug-in accessor.
    int GetElementAt(T& out, int i) const {
        if (!InRange(i))
            return IKivano::IADataIndexOutOfRange;
        out = ElementData()[i];
        return IKivano::IADataDone;
    }
    int SetElementAt(const T& element, int i) {
        if (!InRange(i))
            return IKivano::IADataIndexOutOfRange;
        ElementData()[i] = element;
        return IKivano::IADataDone;
    }

    const T& operator[](int i) const { return ElementData()[i]; }
    T& operator[](int i) { return ElementData()[i]; }
    // The elements in order; reads like a std::vector, compares equal to one and converts to one.
    decltype(auto) ElementVector() const {
        if constexpr (kiv_detail::kSmallElements<T>)
            return AElementView<T>(ElementData(), ElementCount());
        else
            return static_cast<const std::vector<T>&>(elements_);
    }

protected:
    // The number of elements: the shape's element count.
    std::size_t ElementCount() const {
        if constexpr (kiv_detail::kSmallElements<T>) {
            const std::int32_t count = shape_->GetCount();
            return static_cast<std::size_t>(count > 0 ? count : 0);
        } else {
            return elements_.size();
        }
    }
    T* ElementData() {
        if constexpr (kiv_detail::kSmallElements<T>)
            return elements_.Data(shape_.Marks());
        else
            return elements_.data();
    }
    const T* ElementData() const {
        if constexpr (kiv_detail::kSmallElements<T>)
            return elements_.Data(shape_.Marks());
        else
            return elements_.data();
    }
    bool InRange(int i) const { return i >= 0 && static_cast<std::size_t>(i) < ElementCount(); }

    kiv_detail::ADataStorage<T> elements_;
};

namespace kiv_detail {
template <> struct ADataTraits<double> {
    static double Zero() { return 0.0; }
    static bool Equal(double a, double b) { return a == b; }
};
template <> struct ADataTraits<int32_t> {
    static int32_t Zero() { return 0; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};
template <> struct ADataTraits<ACollectedStr> {
    static ACollectedStr Zero() { return ACollectedStr::Empty(); }
    static bool Equal(const ACollectedStr& a, const ACollectedStr& b) { return a == b; }
};
} // namespace kiv_detail

// Floating-point data ("KivFloat").
class AFloatData : public ADataTemplate<double, ADataDouble> {
public:
    using ADataTemplate::ADataTemplate;
    ~AFloatData() override {
        if (ElementCount() != 0)
            CountStorageMove();
    }

    // How many times, since the program started, the elements of some real-number data array
    // have moved, changed their number or been freed. A reader that noted where the elements of
    // several arrays lie and how many they are (an output folder recording rows) may use what it
    // noted without looking at the arrays while this count is what it was when it noted them.
    static std::uint64_t GetStorageMoveCount() { return s_storageMoves.load(std::memory_order_relaxed); }

    // Moves the elements into `room` for `capacity` elements that outlives the data: room taken
    // from an ALentElementBlock (ALentElements.h), where the array can grow to `capacity`
    // elements in place, or storage of the data's owner, where it keeps its count; nothing when
    // the room is smaller than the array. The elements leave the room when they grow beyond it or
    // end. Counts as a move of the storage.
    void MoveElementsInto(double* room, std::size_t capacity) {
        if (capacity < ElementCount())
            return;
        elements_.MoveInto(room, ElementCount(), shape_.Marks());
        CountStorageMove();
    }
    // As MoveElementsInto, into room that holds the elements already: room fresh from the system
    // (all zero bytes) for elements that are all zero bytes. Nothing is copied, so that neither
    // the room's pages nor those the elements leave are touched.
    void MoveElementsIntoAlike(double* room, std::size_t capacity) {
        if (capacity < ElementCount())
            return;
        elements_.MoveInto(room, 0, shape_.Marks());
        CountStorageMove();
    }
    // Whether the elements live in room lent by a shared block.
    bool AreElementsLent() const { return ASmallElements<double>::IsLent(shape_.Marks()); }

    void Resize(int oldCount, int newCount) override {
        const double* before = ElementData();
        ADataTemplate::Resize(oldCount, newCount);
        if (ElementData() != before || std::max(oldCount, 0) != std::max(newCount, 0))
            CountStorageMove();
    }
    int GetDouble(double* value, int i) const override;
    int SetDouble(double value, int i) override;
    int GetPlugInType() const override { return IKivano::PlugInDouble; }
    double* DoubleElements() override { return ElementCount() == 0 ? nullptr : ElementData(); }
    const double* DoubleElements() const override { return ElementCount() == 0 ? nullptr : ElementData(); }
    void ElementToText(std::string& text, int i, const ANumberFormat* style, bool quote) const override;
    int ElementFromText(std::string_view text, int i) override;
    std::unique_ptr<AData> NewEmpty() const override { return std::make_unique<AFloatData>(); }
    const char* GetTypeName() const override { return "KivFloat"; }

private:
    static void CountStorageMove() { s_storageMoves.fetch_add(1, std::memory_order_relaxed); }

    static inline std::atomic<std::uint64_t> s_storageMoves{0};
};

// Integer data ("KivInt"), 32-bit signed.
class AIntData : public ADataTemplate<int32_t, ADataInt> {
public:
    using ADataTemplate::ADataTemplate;
    int GetInt(int* value, int i) const override;
    int SetInt(int value, int i) override;
    int GetPlugInType() const override { return IKivano::PlugInInt; }
    int32_t* IntElements() override { return ElementCount() == 0 ? nullptr : ElementData(); }
    const int32_t* IntElements() const override { return ElementCount() == 0 ? nullptr : ElementData(); }
    void ElementToText(std::string& text, int i, const ANumberFormat* style, bool quote) const override;
    int ElementFromText(std::string_view text, int i) override;
    std::unique_ptr<AData> NewEmpty() const override { return std::make_unique<AIntData>(); }
    const char* GetTypeName() const override { return "KivInt"; }
};

// String data ("KivString"): interned texts.
class AStringData : public ADataTemplate<ACollectedStr, ADataString> {
public:
    using ADataTemplate::ADataTemplate;
    int GetString(const char** text, int i) const override;
    int SetString(const char* text, int i) override;
    int GetPlugInType() const override { return IKivano::PlugInString; }
    ACollectedStr* StringElements() override { return elements_.empty() ? nullptr : elements_.data(); }
    void ElementToText(std::string& text, int i, const ANumberFormat* style, bool quote) const override;
    int ElementFromText(std::string_view text, int i) override;
    std::unique_ptr<AData> NewEmpty() const override { return std::make_unique<AStringData>(); }
    const char* GetTypeName() const override { return "KivString"; }
};

// The text of a string as a model-text literal: in double quotes, with the characters a
// literal cannot hold (the quote, control characters such as tab and line breaks, and "&#" that
// would read as a character reference) written as decimal character references.
std::string QuoteStringLiteral(std::string_view text);
// The text of a string literal between its quotes: each numeric character reference stands for
// its character (a surrogate pair of two references for the one character they make); a
// reference that is malformed or a lone surrogate stays as written. The inverse of
// QuoteStringLiteral.
std::string DecodeStringLiteral(std::string_view text);
