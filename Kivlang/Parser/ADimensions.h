#pragma once
// The shape of a data array: how many dimensions it has and how long each one is.
//
// Shapes travel as size lists: 32-bit entries, first dimension first, ended by
// `ADimensions::EndMarker` (-2). An entry of `ADimensions::OpenSize` (-1) is a dimension whose
// length the model decides. Pooled descriptors are shared by every data array of that shape and
// never change; changing an array's shape means pointing it at another pooled descriptor.

#include <cstdint>
#include <string>
#include <vector>

class ADimensions {
public:
    static constexpr int32_t EndMarker = -2;
    static constexpr int32_t OpenSize = -1;

    enum Kind : int32_t { KindUndefined = 0, KindOpen = 1, KindFixed = 2 };

    // Free-standing descriptor from the first n entries of a list (not pooled).
    ADimensions(int n, const int32_t* sizes);

    // The pooled descriptor of a size list ended by -2; null gives the undefined descriptor.
    // The pointer stays valid for the life of the process. Safe to call from several threads.
    static const ADimensions* Collect(const int32_t* sizes);
    static const ADimensions* Collect(const std::vector<int32_t>& sizes);
    // The one undefined descriptor (kind 0, rank 0, count 0); it is not in the pool.
    static const ADimensions* Undefined();

    // Sets dimension `index` to `size` and re-collects. An index equal to the rank appends a
    // dimension; an index beyond it leaves the shape as it was.
    static void SetSize(const ADimensions*& descriptor, int32_t size, int index);

    // Flat index of the first rank subscripts; no checking.
    int32_t LinearIndex(const int32_t* subscripts) const;

    bool IsEqual(const int32_t* sizes) const;
    // Whether a value of the given shape may be assigned to a target of this shape.
    bool IsCompatible(const int32_t* sizes) const;
    bool IsEqual(const ADimensions& other) const;
    bool IsCompatible(const ADimensions& other) const;

    // Appends the bracket text: "[3][3]", "[ ][3]", "" for a scalar, "[Undefined]".
    void ToString(std::string& text) const;
    std::string ToString() const;

    int32_t GetSize(int i) const { return sizes_[static_cast<size_t>(i)]; }
    int32_t GetRank() const { return rank_; }
    int32_t GetCount() const { return count_; }
    int32_t GetKind() const { return kind_; }
    bool IsFixed() const { return kind_ == KindFixed; }
    const int32_t* GetStrides() const { return strides_.data(); }
    // The size list with its end marker (a lone end marker for the undefined descriptor).
    const int32_t* SizeList() const;
    std::vector<int32_t> SizeVector() const { return {sizes_.begin(), sizes_.begin() + rank_}; }

private:
    ADimensions() = default;
    void BuildFromKey(std::vector<int32_t> key);

    std::vector<int32_t> sizes_; // with the end marker
    int32_t kind_ = KindUndefined;
    std::vector<int32_t> strides_; // rank + 1 entries
    int32_t rank_ = 0;
    int32_t count_ = 0;
};
