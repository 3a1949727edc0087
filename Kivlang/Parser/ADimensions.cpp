#include "Kivlang/Parser/ADimensions.h"

#include "core/ARecentTable.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace {

std::vector<int32_t> KeyOf(const int32_t* sizes) {
    std::vector<int32_t> key;
    for (const int32_t* p = sizes; *p != ADimensions::EndMarker; ++p)
        key.push_back(*p);
    key.push_back(ADimensions::EndMarker);
    return key;
}

// Shapes are collected on the worker thread and on the user-interface thread, so the pool is
// locked. Its descriptors are never removed; the pool itself is never destroyed so that data
// arrays released during process exit still point at valid shapes.
struct ShapePool {
    std::mutex mutex;
    std::map<std::vector<int32_t>, std::unique_ptr<ADimensions>> shapes;
};

ShapePool& Pool() {
    static ShapePool* pool = new ShapePool;
    return *pool;
}

} // namespace

ADimensions::ADimensions(int n, const int32_t* sizes) {
    std::vector<int32_t> key(sizes, sizes + (n > 0 ? n : 0));
    key.push_back(EndMarker);
    BuildFromKey(std::move(key));
}

void ADimensions::BuildFromKey(std::vector<int32_t> key) {
    sizes_ = std::move(key);
    rank_ = static_cast<int32_t>(sizes_.size()) - 1;
    strides_.assign(static_cast<size_t>(rank_) + 1, 0);
    for (int i = 0; i < rank_; ++i) {
        if (sizes_[static_cast<size_t>(i)] == OpenSize) {
            kind_ = KindOpen;
            count_ = 0;
            return;
        }
    }
    kind_ = KindFixed;
    int64_t stride = 1;
    for (int i = rank_ - 1; i >= 0; --i) {
        strides_[static_cast<size_t>(i)] = static_cast<int32_t>(stride);
        stride *= sizes_[static_cast<size_t>(i)];
    }
    count_ = static_cast<int32_t>(stride);
}

const ADimensions* ADimensions::Undefined() {
    static const ADimensions* undefined = [] {
        auto* d = new ADimensions;
        d->strides_.clear();
        return d;
    }();
    return undefined;
}

const ADimensions* ADimensions::Collect(const int32_t* sizes) {
    if (sizes == nullptr)
        return Undefined();
    // The descriptor of the pool, made when the pool has none of these sizes yet.
    const auto fromPool = [](const int32_t* wanted) -> const ADimensions* {
        std::vector<int32_t> key = KeyOf(wanted);
        ShapePool& pool = Pool();
        std::lock_guard lock(pool.mutex);
        auto it = pool.shapes.find(key);
        if (it != pool.shapes.end())
            return it->second.get();
        std::unique_ptr<ADimensions> d(new ADimensions);
        d->BuildFromKey(key);
        const ADimensions* result = d.get();
        pool.shapes.emplace(std::move(key), std::move(d));
        return result;
    };
    // The scalar shape, which most values of a model take, is looked up once in the process.
    if (sizes[0] == EndMarker) {
        static const ADimensions* const scalar = fromPool(sizes);
        return scalar;
    }
    // A model collects a few shapes (scalars, 3-vectors, a measure's Jacobians, ...) over and over:
    // each thread keeps the shapes it collected last in a small table by a quick hash of the
    // sizes, and answers a shape found there (compared size by size) without the pool's lock or a
    // key of its own. Pooled descriptors are never removed, so the pointers stay good.
    std::uint64_t hash = kAHashStart;
    for (const int32_t* p = sizes; *p != EndMarker; ++p)
        hash = AHashStep(hash, static_cast<std::uint32_t>(*p));
    const auto sameSizes = [sizes](const ADimensions* known) {
        if (known == nullptr)
            return false;
        const int32_t* p = sizes;
        const int32_t* q = known->sizes_.data();
        while (*p == *q && *p != EndMarker) {
            ++p;
            ++q;
        }
        return *p == *q;
    };
    thread_local ARecentTable<const ADimensions*, 64> remembered;
    return remembered.Find(hash, sameSizes, [sizes, &fromPool] { return fromPool(sizes); });
}

const ADimensions* ADimensions::Collect(const std::vector<int32_t>& sizes) {
    // Most shapes have a few dimensions: their list is made on the stack.
    constexpr std::size_t kOnStack = 8;
    if (sizes.size() < kOnStack) {
        int32_t list[kOnStack];
        std::copy(sizes.begin(), sizes.end(), list);
        list[sizes.size()] = EndMarker;
        return Collect(list);
    }
    std::vector<int32_t> list(sizes);
    list.push_back(EndMarker);
    return Collect(list.data());
}

void ADimensions::SetSize(const ADimensions*& descriptor, int32_t size, int index) {
    if (index < 0)
        return;
    const int32_t rank = descriptor->kind_ == KindUndefined ? 0 : descriptor->rank_;
    std::vector<int32_t> list(descriptor->sizes_.begin(), descriptor->sizes_.begin() + rank);
    const size_t length = static_cast<size_t>(std::max<int32_t>(rank, index + 1)) + 1;
    list.resize(length, EndMarker);
    list[static_cast<size_t>(index)] = size;
    descriptor = Collect(list.data());
}

int32_t ADimensions::LinearIndex(const int32_t* subscripts) const {
    int32_t index = 0;
    for (int i = 0; i < rank_; ++i)
        index += subscripts[i] * strides_[static_cast<size_t>(i)];
    return index;
}

const int32_t* ADimensions::SizeList() const {
    static const int32_t endOnly[] = {EndMarker};
    return sizes_.empty() ? endOnly : sizes_.data();
}

bool ADimensions::IsEqual(const int32_t* sizes) const {
    if (kind_ == KindUndefined)
        return sizes == nullptr;
    if (sizes == nullptr)
        return false;
    for (size_t i = 0;; ++i) {
        if (sizes_[i] != sizes[i])
            return false;
        if (sizes_[i] == EndMarker)
            return true;
    }
}

bool ADimensions::IsCompatible(const int32_t* sizes) const {
    if (kind_ == KindUndefined)
        return true;
    if (sizes == nullptr)
        return false;
    for (size_t i = 0;; ++i) {
        const int32_t mine = sizes_[i];
        const int32_t theirs = sizes[i];
        if (mine == EndMarker || theirs == EndMarker)
            return mine == theirs;
        if (mine != OpenSize && mine != theirs)
            return false;
    }
}

bool ADimensions::IsEqual(const ADimensions& other) const {
    if (kind_ == KindUndefined || other.kind_ == KindUndefined)
        return kind_ == other.kind_;
    return IsEqual(other.SizeList());
}

bool ADimensions::IsCompatible(const ADimensions& other) const {
    if (kind_ == KindUndefined)
        return true;
    return other.kind_ != KindUndefined && IsCompatible(other.SizeList());
}

void ADimensions::ToString(std::string& text) const {
    if (kind_ == KindUndefined) {
        text += "[Undefined]";
        return;
    }
    for (int i = 0; i < rank_; ++i) {
        const int32_t size = sizes_[static_cast<size_t>(i)];
        if (size == OpenSize)
            text += "[ ]";
        else
            text += "[" + std::to_string(size) + "]";
    }
}

std::string ADimensions::ToString() const {
    std::string text;
    ToString(text);
    return text;
}
