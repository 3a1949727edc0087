#pragma once
// Sparse derivative tensors: the Jacobians, Hessians, third derivatives and optimality matrices
// of a model's kinematic constraint equations as they pass between the study model, the
// kinematic problems and the solvers.

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/CMechObject.h"
#include "core/t_ErrVal.h"

#include <array>
#include <cstddef>
#include <map>

namespace AMech {

// A tensor of order N (1 to 4) that stores only the entries set: an index tuple that holds no
// entry reads 0. Entries are kept in lexicographic order of their index tuples (first index
// most significant), so all entries of one equation lie together and iteration visits them in
// increasing order of the later indices. An entry may hold an explicit 0: accumulating owners
// insert an entry before adding to it.
//
// The extents are the owner's record of the tensor's size; the tensor neither reads them nor
// checks indices against them.
template <int N, class T = double>
class CSparseTensor : public CMechObject, public CSparseTensorErrorValues<N> {
    static_assert(N >= 1 && N <= 4, "sparse tensors have order 1 to 4");

public:
    using Index = std::array<int, N>;
    using Entries = std::map<Index, T>;
    using const_iterator = typename Entries::const_iterator;
    using iterator = typename Entries::iterator;

    CSparseTensor() = default;
    CSparseTensor(const CSparseTensor&) = default;
    CSparseTensor& operator=(const CSparseTensor&) = default;
    ~CSparseTensor() override = default;

    virtual int GetOrder() const { return N; }
    // The N extents, all 0 after construction; the owner sets them.
    virtual Index& GetDims() { return dims; }
    virtual const Index& GetDims() const { return dims; }
    // Stores the value at the index, replacing an entry that is there; always succeeds.
    virtual t_ErrVal SetValue(const Index& index, T value) {
        entries.insert_or_assign(index, value);
        return {};
    }
    // The entry's value into value and success; for an index without entry 0 and
    // "Requested tensor data is zero".
    virtual t_ErrVal GetValue(const Index& index, T& value) const {
        const auto found = entries.find(index);
        if (found == entries.end()) {
            value = T(0);
            return CSparseTensorErrorValues<N>::ERR_ZERO_ENTRY;
        }
        value = found->second;
        return {};
    }

    // Stores the value as SetValue does, in constant time when the index follows every index
    // held (as when a matrix is filled row by row).
    void Append(const Index& index, T value) {
        if (entries.empty() || entries.rbegin()->first < index)
            entries.emplace_hint(entries.end(), index, value);
        else
            entries.insert_or_assign(index, value);
    }
    // Removes every entry; the extents stay.
    void Clear() { entries.clear(); }
    // The entry at the index, inserted with value 0 when there was none.
    T& FindOrInsert(const Index& index) { return entries.try_emplace(index, T(0)).first->second; }
    // Adds value to the entry at the index, creating it when absent (even for a value of 0).
    void Add(const Index& index, T value) {
        T& entry = FindOrInsert(index);
        entry += value;
    }
    // True when the index holds an entry (possibly an explicit 0).
    bool Contains(const Index& index) const { return entries.find(index) != entries.end(); }

    std::size_t Size() const { return entries.size(); }
    bool Empty() const { return entries.empty(); }
    // Iteration in key order (row-major for order 2).
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const Entries& GetEntries() const { return entries; }

private:
    Index dims{};
    Entries entries;
};

using CSparseTensor1 = CSparseTensor<1>;
using CSparseTensor2 = CSparseTensor<2>;
using CSparseTensor3 = CSparseTensor<3>;
using CSparseTensor4 = CSparseTensor<4>;

extern template class CSparseTensor<1>;
extern template class CSparseTensor<2>;
extern template class CSparseTensor<3>;
extern template class CSparseTensor<4>;

} // namespace AMech
