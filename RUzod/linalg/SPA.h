#pragma once
// The sparse accumulator through which Kivano's sparse matrix operations merge columns
// without sorting them.

#include "RUzod/linalg/Vector.h"

#include <memory>

namespace RUzod::LinAlg {

template <class T> class MatrixCCS;

// A dense work vector of n values with occupancy marks and the list of the occupied
// positions in the order in which they were first occupied. Clearing it costs the number of
// occupied positions, not n. Only occupied positions are ever read.
template <class T> class SPA : public Vector<T> {
public:
    explicit SPA(int n);
    ~SPA() override;
    SPA(const SPA&) = delete;
    SPA& operator=(const SPA&) = delete;

    // Forgets every occupied position.
    void Clear();
    // Clears, then takes the stored elements of column j of m in storage order (a repeated
    // row overwrites the earlier value).
    void LoadColumn(const MatrixCCS<T>& m, int j);
    // Writes the occupied positions and their values, in the order of items, into column j of
    // m, whose column starts leave room for exactly count elements there.
    void StoreColumn(MatrixCCS<T>& m, int j) const;
    // Marks position r occupied with the value (appending it to items) when it is free; adds
    // the value when it is occupied.
    void Accumulate(int r, T value) {
        if (occupied[r]) {
            this->data[r] += value;
        } else {
            occupied[r] = 1;
            this->data[r] = value;
            items[count++] = r;
        }
    }
    // Marks position r occupied (appending it to items) without touching its value; true when
    // it was free.
    bool Mark(int r) {
        if (occupied[r])
            return false;
        occupied[r] = 1;
        items[count++] = r;
        return true;
    }
    bool IsOccupied(int r) const { return occupied[r] != 0; }

    int count = 0;
    int* items = nullptr;
    unsigned char* occupied = nullptr;
};

extern template class SPA<double>;

} // namespace RUzod::LinAlg
