/*
 * Turns pattern strings into rows of cells and scans text by following those cells one character
 * at a time. ParsePattern makes a flat item list, BuildPattern works backwards through it to fill
 * a small machine per pattern, and Create puts these machines into one row list and joins their
 * start states pair by pair. Renumber drops rows that no cell names. The scans only read the
 * finished table and keep their position in the caller's cursor.
 */
#include "core/ALexTable.h"

#include <array>
#include <bitset>
#include <boost/numeric/conversion/cast.hpp>
#include <map>
#include <utility>

namespace {

using Row = std::array<uint16_t, ALexTable::Columns>;
using CharSet = std::bitset<ALexTable::Columns>;

bool IsTransition(uint16_t cell) {
    return cell < ALexTable::ErrorCell;
}

enum class Repeat { Once, Optional, Any };
enum class ItemKind { Set, Open, Close };

// A group lies in the list as an Open and a Close marker around its items. Its repeat stands on
// the Close marker; set has a meaning for Set items only.
struct Item {
    ItemKind kind = ItemKind::Set;
    CharSet set;
    Repeat repeat = Repeat::Once;
};

CharSet NegatedBase() {
    CharSet set;
    set.set('\n');
    set.set('\r');
    set.set('\t');
    for (int c = 32; c <= 126; ++c)
        set.set(static_cast<size_t>(c));
    return set;
}

// Bytes from 128 up have no column and are dropped, since bitset::set throws for a position out of
// range.
void Add(CharSet& set, unsigned char c, bool member) {
    if (c < ALexTable::Columns)
        set.set(c, member);
}

// Reads a class after its "[" up to and including the "]".
CharSet ParseClass(const char*& p) {
    const bool negated = *p == '^';
    if (negated)
        ++p;
    CharSet set = negated ? NegatedBase() : CharSet();
    const bool member = !negated;
    bool first = true;
    int previous = -1;
    while (*p != '\0' && *p != ']') {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '^') {
            ++p;
            continue;
        }
        // A "-" first or last in the class stands for itself. The end of a range becomes previous,
        // so "a-c-e" covers a to e; a descending "z-a" adds nothing beyond z.
        if (c == '-' && !first && previous >= 0 && p[1] != '\0' && p[1] != ']') {
            unsigned char last = static_cast<unsigned char>(p[1]);
            int skip = 2;
            if (last == '\\' && p[2] != '\0') {
                last = static_cast<unsigned char>(p[2]);
                skip = 3;
            }
            for (int k = previous; k <= last; ++k)
                Add(set, static_cast<unsigned char>(k), member);
            previous = last;
            p += skip;
            continue;
        }
        if (c == '\\' && p[1] != '\0') {
            ++p;
            c = static_cast<unsigned char>(*p);
        }
        Add(set, c, member);
        previous = c;
        first = false;
        ++p;
    }
    if (*p == ']')
        ++p;
    return set;
}

std::vector<Item> ParsePattern(const char* p) {
    std::vector<Item> items;
    std::vector<size_t> open;
    // lastStart and haveLast tell what a repeat sign applies to: the last character, class or
    // closed group. At the start and right after "(" there is none, and the sign is skipped.
    size_t lastStart = 0;
    bool haveLast = false;
    while (*p != '\0') {
        const char c = *p;
        if (c == '(') {
            open.push_back(items.size());
            items.push_back({ItemKind::Open, {}, Repeat::Once});
            haveLast = false;
            ++p;
        } else if (c == ')') {
            if (open.empty()) { // unbalanced: ignored
                ++p;
                continue;
            }
            lastStart = open.back();
            open.pop_back();
            items.push_back({ItemKind::Close, {}, Repeat::Once});
            haveLast = true;
            ++p;
        } else if (c == '*' || c == '?') {
            if (haveLast)
                items.back().repeat = c == '*' ? Repeat::Any : Repeat::Optional;
            ++p;
        } else if (c == '+') {
            if (haveLast) {
                // "x+" is "x x*": for a group, a copy of the group with a starred closing marker.
                const std::vector<Item> copy(items.begin() + static_cast<std::ptrdiff_t>(lastStart),
                                             items.end());
                // The copy is a vector of its own because insert may not read from the vector it
                // grows. "a+" becomes a, a*.
                lastStart = items.size();
                items.insert(items.end(), copy.begin(), copy.end());
                items.back().repeat = Repeat::Any;
            }
            ++p;
        } else {
            Item item;
            if (c == '[') {
                ++p;
                item.set = ParseClass(p);
            } else {
                if (c == '\\' && p[1] != '\0')
                    ++p;
                Add(item.set, static_cast<unsigned char>(*p), true);
                ++p;
            }
            lastStart = items.size();
            items.push_back(item);
            haveLast = true;
        }
    }
    // Unclosed groups lose their opening marker.
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(*it));
    return items;
}

// Drops the markers of groups that are not repeated; their items stay in place.
std::vector<Item> RemovePlainGroups(const std::vector<Item>& items) {
    std::vector<bool> drop(items.size(), false);
    std::vector<size_t> open;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == ItemKind::Open) {
            open.push_back(i);
        } else if (items[i].kind == ItemKind::Close && !open.empty()) {
            if (items[i].repeat == Repeat::Once) {
                drop[i] = true;
                drop[open.back()] = true;
            }
            open.pop_back();
        }
    }
    std::vector<Item> result;
    for (size_t i = 0; i < items.size(); ++i)
        if (!drop[i])
            result.push_back(items[i]);
    return result;
}

// Target cells that already lead to a state stay; error and accept cells are replaced by the
// source's. So the items of a group win over what follows the group.
void MergeRow(const Row& source, Row& target) {
    for (int c = 0; c < ALexTable::Columns; ++c)
        if (!IsTransition(target[static_cast<size_t>(c)]))
            target[static_cast<size_t>(c)] = source[static_cast<size_t>(c)];
}

// Keeps `first` and every state that some cell names, numbers them and rewrites the rows.
// With `inFirstNamedOrder` the numbers follow the order in which the states are first named,
// else the row order.
std::vector<Row> Renumber(const std::vector<Row>& rows, size_t first, bool inFirstNamedOrder,
                          size_t& newFirst) {
    std::vector<int64_t> number(rows.size(), -1);
    std::vector<size_t> order;
    auto keep = [&](size_t s) {
        if (number[s] < 0) {
            number[s] = static_cast<int64_t>(order.size());
            order.push_back(s);
        }
    };
    if (inFirstNamedOrder) {
        // Kept before all others, `first` gets number 0. Create relies on this when it takes a
        // machine's first row as its start.
        keep(first);
        for (const Row& row : rows)
            for (uint16_t cell : row)
                if (IsTransition(cell) && cell < rows.size())
                    keep(cell);
    } else {
        std::vector<bool> named(rows.size(), false);
        named[first] = true;
        for (const Row& row : rows)
            for (uint16_t cell : row)
                if (IsTransition(cell) && cell < rows.size())
                    named[cell] = true;
        for (size_t s = 0; s < rows.size(); ++s)
            if (named[s])
                keep(s);
    }
    std::vector<Row> result;
    result.reserve(order.size());
    for (size_t s : order) {
        Row row = rows[s];
        for (uint16_t& cell : row)
            if (IsTransition(cell))
                cell = boost::numeric_cast<uint16_t>(number[cell]);
        result.push_back(row);
    }
    newFirst = static_cast<size_t>(number[first]);
    return result;
}

// The machine of one pattern: state 0 starts, accept cells carry no token yet (0x8000).
std::vector<Row> BuildPattern(const char* pattern) {
    const std::vector<Item> items = RemovePlainGroups(ParsePattern(pattern));
    size_t n = 0;
    for (const Item& item : items)
        if (item.kind == ItemKind::Set)
            ++n;
    boost::numeric_cast<uint16_t>(n + 1);

    Row error;
    error.fill(ALexTable::ErrorCell);
    Row accept;
    accept.fill(ALexTable::AcceptBit);
    std::vector<Row> rows(n + 1, error);
    rows[n] = accept;

    // c is the state after the item at hand, beginning with the accepting row n. Each Set item
    // fills row c - 1, when the row of what follows it is already there to copy.
    size_t c = n;
    std::vector<size_t> groups; // state after each open group
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const Item& item = *it;
        if (item.kind == ItemKind::Close) {
            groups.push_back(c);
            continue;
        }
        if (item.kind == ItemKind::Open) {
            if (groups.empty())
                continue;
            // c is now the group's first state and m the state after it. Merging m's row into c's
            // lets the group be passed over: in "(ab)?c" state 0 goes to 1 on a and to 3 on c.
            const size_t m = groups.back();
            groups.pop_back();
            MergeRow(rows[m], rows[c]);
            // The group's closing marker is the one met when it was pushed; find its repeat.
            int depth = 0;
            Repeat repeat = Repeat::Once;
            // it.base() is the item just after this Open marker, so the search runs forwards
            // through the group. depth counts inner groups; the Close met at depth 0 is this
            // group's.
            for (auto jt = it.base(); jt != items.end(); ++jt) {
                if (jt->kind == ItemKind::Open)
                    ++depth;
                else if (jt->kind == ItemKind::Close && depth-- == 0) {
                    repeat = jt->repeat;
                    break;
                }
            }
            if (repeat == Repeat::Any && m > c)
                MergeRow(rows[c], rows[m - 1]);
            continue;
        }
        if (c == 0)
            break;
        Row& before = rows[c - 1];
        // An item that may be left out starts from a copy of the next state's row, then writes its
        // own characters over it: "a*b" sends state 0 to 0 on a and to 2 on b. The item wins a
        // shared character, so in "a*a" the star takes every a and the last item is never reached.
        if (item.repeat != Repeat::Once)
            before = rows[c];
        const uint16_t to = static_cast<uint16_t>(item.repeat == Repeat::Any ? c - 1 : c);
        for (int k = 0; k < ALexTable::Columns; ++k)
            if (item.set.test(static_cast<size_t>(k)))
                before[static_cast<size_t>(k)] = to;
        --c;
    }
    size_t start = 0;
    return Renumber(rows, 0, true, start);
}

} // namespace

void ALexTable::Create(Handle& handle, const ALexPattern* patterns) {
    // Built apart and moved into the handle at the end, so an overflow thrown on the way leaves
    // the handle's old table in place.
    auto table = std::make_unique<ALexTable>();
    std::vector<Row> rows;
    std::vector<uint16_t> work;
    for (const ALexPattern* p = patterns; p != nullptr && p->pattern != nullptr; ++p) {
        const std::vector<Row> machine = BuildPattern(p->pattern);
        // Each machine numbers its states from 0, so its transitions move up by the rows already
        // stored: with 2 rows there, state 1 becomes 3.
        const size_t offset = rows.size();
        work.push_back(boost::numeric_cast<uint16_t>(offset));
        for (Row row : machine) {
            for (uint16_t& cell : row) {
                if (IsTransition(cell))
                    cell = boost::numeric_cast<uint16_t>(cell + offset);
                else if (cell & AcceptBit)
                    cell = static_cast<uint16_t>(AcceptBit | (p->token & 0x7FFF));
            }
            rows.push_back(row);
        }
        boost::numeric_cast<uint16_t>(rows.size());
    }
    if (rows.empty()) {
        Row error;
        error.fill(ErrorCell);
        rows.push_back(error);
        work.push_back(0);
    }

    // Merge the start states two at a time until one is left.
    while (work.size() >= 2) {
        // The front pair is replaced by one joined start at the back. Starts 0, 1, 2 join as 0
        // with 1, then 2 with that result; the first of a pair supplies f below.
        const uint16_t a = work[0];
        const uint16_t b = work[1];
        std::map<std::pair<uint16_t, uint16_t>, uint16_t> merged;
        std::vector<std::pair<uint16_t, uint16_t>> pending;
        const size_t base = rows.size();
        // Gives each pair of states one number, so a loop in the patterns leads back to a known
        // pair and the work ends.
        auto stateOf = [&](uint16_t f, uint16_t g) {
            auto found = merged.find({f, g});
            if (found != merged.end())
                return found->second;
            const size_t number = base + pending.size();
            // A state numbered 0x7FFF would read as the error cell.
            if (number >= ErrorCell)
                throw boost::numeric::positive_overflow();
            const uint16_t state = boost::numeric_cast<uint16_t>(number);
            merged.emplace(std::make_pair(f, g), state);
            pending.emplace_back(f, g);
            return state;
        };
        const uint16_t start = stateOf(a, b);
        // stateOf may append to pending during the loop, hence the index and the copied pair.
        for (size_t next = 0; next < pending.size(); ++next) {
            const auto [pa, pb] = pending[next];
            Row row;
            for (int k = 0; k < Columns; ++k) {
                const uint16_t f = rows[pa][static_cast<size_t>(k)];
                const uint16_t g = rows[pb][static_cast<size_t>(k)];
                uint16_t cell;
                // A side that fails leaves the other alone, going on beats ending, and when both
                // end the token is f's. With "if" as f and "[a-z]+" as g, after "if" an x goes on
                // in g alone, while a space gives the token of "if".
                if (f == ErrorCell)
                    cell = g;
                else if (g == ErrorCell)
                    cell = f;
                else if (!IsTransition(f) && !IsTransition(g))
                    cell = f;
                else if (!IsTransition(f))
                    cell = g;
                else if (!IsTransition(g) || f == g)
                    cell = f;
                else
                    cell = stateOf(f, g);
                row[static_cast<size_t>(k)] = cell;
            }
            // Rows are appended in numbering order, so a pending pair's number is its index.
            if (rows.size() + 1 > 0xFFFF)
                throw boost::numeric::positive_overflow();
            rows.push_back(row);
        }
        work.erase(work.begin(), work.begin() + 2);
        work.push_back(start);
    }

    // Patterns "a" and "b" give rows 0 to 3 and the joined start as row 4, which names 1 and 3.
    // Rows 0 and 2 are named nowhere and go; 1, 3 and 4 become 0, 1 and 2, so start_ is 2.
    size_t first = 0;
    const std::vector<Row> kept = Renumber(rows, work.front(), false, first);
    table->stateCount_ = boost::numeric_cast<int32_t>(kept.size());
    table->start_ = boost::numeric_cast<uint16_t>(first);
    table->cells_.reserve(kept.size() * Columns);
    for (const Row& row : kept)
        table->cells_.insert(table->cells_.end(), row.begin(), row.end());
    handle = std::move(table);
}

uint16_t ALexTable::Transition(uint16_t state, int c) const {
    if (c < 0 || c >= Columns || state >= stateCount_)
        return ErrorCell;
    return cells_[static_cast<size_t>(state) * Columns + static_cast<size_t>(c)];
}

uint16_t ALexTable::Run(const char*& cursor) const {
    uint16_t state = start_;
    for (;;) {
        // The cast keeps bytes above 127 from turning negative. No pattern can hold the zero byte,
        // so column 0 never leads to a state and the run stops at the latest on the text's
        // terminating zero.
        const uint16_t cell = Transition(state, static_cast<unsigned char>(*cursor));
        ++cursor;
        if (cell >= ErrorCell)
            return cell;
        state = cell;
    }
}

uint16_t ALexTable::NextToken(const char*& cursor, const char*& start, int& length) const {
    start = cursor;
    const uint16_t cell = Run(cursor);
    // An accept cell belongs to the character after the token: with "a+" on "aab" the run reads
    // the b, steps back to it and the length is 2. After an error the offending character stays in
    // the length, even a terminating zero. A pattern that fits the empty text, such as "a*" before
    // b, gives length 0 and an unmoved cursor.
    if (cell & AcceptBit)
        --cursor;
    length = static_cast<int>(cursor - start);
    return cell == ErrorCell ? NoToken : static_cast<uint16_t>(cell & 0x7FFF);
}

uint16_t ALexTable::Recognize(const char*& cursor) const {
    const uint16_t cell = Run(cursor);
    // Steps back after an error as well, so the cursor then stands on the offending character,
    // where NextToken would be past it.
    --cursor;
    return cell == ErrorCell ? NoToken : static_cast<uint16_t>(cell & 0x7FFF);
}
