#pragma once
// The parse stacks of Kivano's table-driven grammars: 200 entries at first (in the parser's own
// frame), doubled whenever they are full, up to 10000 entries. The grown stacks live here, in the
// object that runs the parse, so that a message thrown from a grammar action leaves nothing
// behind.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

template <typename Symbol> class AGrammarStacks {
public:
    static constexpr long MaxDepth = 10000;

    // Grows the state stack (entries of `stateSize` bytes) and the symbol stack, which hold
    // `count` entries, to twice their `capacity`; false, changing nothing, when the stacks hold
    // MaxDepth entries already.
    bool Grow(void** states, std::size_t stateSize, Symbol** symbols, long count, long* capacity) {
        if (*capacity >= MaxDepth)
            return false;
        const long grown = std::min(*capacity * 2, MaxDepth);
        std::vector<unsigned char> newStates(static_cast<std::size_t>(grown) * stateSize);
        std::memcpy(newStates.data(), *states, static_cast<std::size_t>(count) * stateSize);
        std::vector<Symbol> newSymbols(static_cast<std::size_t>(grown));
        std::copy(*symbols, *symbols + count, newSymbols.begin());
        m_states = std::move(newStates);
        m_symbols = std::move(newSymbols);
        *states = m_states.data();
        *symbols = m_symbols.data();
        *capacity = grown;
        return true;
    }

private:
    std::vector<unsigned char> m_states;
    std::vector<Symbol> m_symbols;
};
