/*
 * Turns a pattern text into a tree of elements and runs it over a buffer or a character source.
 * Compile makes the root sequence, which owns the elements that Parse and ParseClass add. The
 * match functions run the root on a fresh ARegMatchState, whose position is the cursor the
 * elements move in turn, and copy it back to the caller only when the whole pattern has matched.
 */
#include "core/ARegularExpression.h"

#include <cstring>

namespace {

bool InBounds(int32_t counter, const ARegDes& d) {
    return counter >= d.repeatMin && counter <= d.repeatMax;
}

} // namespace

// A negative position reads as 0, which ends backward matching before the first character. The
// upper end is the buffer's terminator, so a match must not start beyond it.
char ARegMatchState::Read() const {
    if (position < 0)
        return 0;
    if (sourceKind == 1)
        return buffer != nullptr ? buffer[position] : 0;
    return source != nullptr ? source(*this) : 0;
}

// The first character that does not belong stays unread under the position. "[0-9]+" on "12a" from
// 0 counts 2, leaves the position at 2 and succeeds.
int ARegDes::Match(ARegMatchState& state) {
    int32_t counter = 0;
    while (state.position >= 0) {
        const char c = state.Read();
        if (c == 0)
            break;
        if (!TestChar(static_cast<unsigned char>(c)))
            return counter >= repeatMin;
        ++counter;
        state.position += state.forward ? 1 : -1;
        if (counter == repeatMax)
            return 1;
    }
    return InBounds(counter, *this);
}

ARegDes_Set::ARegDes_Set(bool initial) {
    for (bool& flag : flags_)
        flag = initial;
}

int ARegDes_SpaceSet::TestChar(int c) const {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A failed repetition puts the position back to where it began, so the complete ones before it
// still count. "(ab)*" on "abac" takes "ab", then "a", fails on "c", goes back to 2 and succeeds
// with one repetition.
int ARegDes_Seq::Match(ARegMatchState& state) {
    int32_t counter = 0;
    for (;;) {
        const int32_t saved = state.position;
        for (ARegDes* child : children) {
            if (!child->Match(state)) {
                state.position = saved;
                return InBounds(counter, *this);
            }
        }
        ++counter;
        if (counter >= repeatMin && counter == repeatMax)
            return 1;
        // A repetition that consumed nothing would repeat for ever: it ends here.
        if (state.position == saved)
            return counter >= repeatMin;
    }
}

// The elements live behind unique_ptr, so the raw pointers in `children` stay valid while owned_
// grows.
template <typename T, typename... Args> T* ARegularExpression_Impl::Make(Args&&... args) {
    owned_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
    return static_cast<T*>(owned_.back().get());
}

void ARegularExpression_Impl::Compile(Handle& handle, const char* pattern) {
    handle = std::make_unique<ARegularExpression_Impl>();
    const char* p = pattern != nullptr ? pattern : "";
    handle->Parse(*handle, p);
}

ARegDes* ARegularExpression_Impl::ParseClass(const char*& p) {
    // p is just after "[".
    const bool negated = *p == '^';
    if (negated)
        ++p;
    // For "[^ab]" the flags start true and the members are cleared; without "^" they start false
    // and the members are set.
    auto* set = Make<ARegDes_Set>(negated);
    const bool value = !negated;
    bool first = true;
    int previous = -1;
    while (*p != '\0' && *p != ']') {
        if (*p == '-' && !first) {
            if (p[1] == ']' || p[1] == '\0') {
                ++p;
                continue;
            }
            const int last = static_cast<unsigned char>(p[1]);
            // `c` is an int so that a range ending at 255 stops; an unsigned char would wrap to 0.
            for (int c = previous; c >= 0 && c <= last; ++c)
                set->Set(static_cast<unsigned char>(c), value);
            previous = last;
            p += 2;
            continue;
        }
        previous = static_cast<unsigned char>(*p);
        set->Set(static_cast<unsigned char>(*p), value);
        ++p;
        first = false;
    }
    if (*p == ']')
        ++p;
    return set;
}

// A group is parsed by a recursive call that consumes its ")" and returns; as `p` is a reference,
// the outer call goes on right after it.
void ARegularExpression_Impl::Parse(ARegDes_Seq& sequence, const char*& p) {
    ARegDes* last = nullptr;
    while (*p != '\0') {
        const char c = *p;
        if (c == ')') {
            ++p;
            return;
        }
        if (c == '*' || c == '+' || c == '?') {
            if (last != nullptr) {
                last->repeatMin = c == '+' ? 1 : 0;
                last->repeatMax = c == '?' ? 1 : Unbounded;
            }
            last = nullptr;
            ++p;
            continue;
        }
        // The named classes are tested ahead of "[", or ParseClass would read "[:blank:]" as a set
        // of its letters and the colon.
        ARegDes* element = nullptr;
        if (c == '(') {
            ++p;
            auto* nested = Make<ARegDes_Seq>();
            Parse(*nested, p);
            element = nested;
        } else if (std::strncmp(p, "[:blank:]", 9) == 0) {
            element = Make<ARegDes_BlankSet>();
            p += 9;
        } else if (std::strncmp(p, "[:space:]", 9) == 0) {
            element = Make<ARegDes_SpaceSet>();
            p += 9;
        } else if (c == '[') {
            ++p;
            element = ParseClass(p);
        } else if (c == '.') {
            auto* set = Make<ARegDes_Set>(true);
            set->Set('\n', false);
            element = set;
            ++p;
        } else if (c == '\\') {
            if (p[1] == '\0') {
                ++p;
                continue;
            }
            element = Make<ARegDes_Char>(p[1]);
            p += 2;
        } else {
            element = Make<ARegDes_Char>(c);
            ++p;
        }
        sequence.children.push_back(element);
        last = element;
    }
}

// The qualified name is needed: the static Match of this class hides the inherited one.
int ARegularExpression_Impl::Run(ARegMatchState& state) {
    return ARegDes_Seq::Match(state);
}

int ARegularExpression_Impl::Match(const Handle& handle, const char* text, int& position) {
    if (!handle || text == nullptr)
        return 0;
    ARegMatchState state;
    state.buffer = text;
    state.position = position;
    if (!handle->Run(state))
        return 0;
    position = state.position;
    return 1;
}

int ARegularExpression_Impl::MatchExtract(const Handle& handle, const char* text, int& position, int forward,
                                          std::string& out) {
    if (!handle || text == nullptr)
        return 0;
    ARegMatchState state;
    state.buffer = text;
    state.position = position;
    state.forward = forward;
    if (!handle->Run(state))
        return 0;
    // Backwards, the position ends one before the last character taken. In "one two", "[a-z]+"
    // read backwards from 6 stops at 3: count is 3, first is 6 - 3 + 1 = 4, and "two" comes out in
    // text order.
    const int count = forward ? state.position - position : position - state.position;
    const int first = forward ? position : position - count + 1;
    out.assign(text + first, static_cast<size_t>(count));
    position = state.position;
    return 1;
}

int ARegularExpression_Impl::MatchSource(const Handle& handle, ARegMatchState::CharSource source,
                                         void* context, int& position, int forward) {
    if (!handle || source == nullptr)
        return 0;
    ARegMatchState state;
    state.sourceKind = 0;
    state.source = source;
    state.context = context;
    state.position = position;
    state.forward = forward;
    if (!handle->Run(state))
        return 0;
    position = state.position;
    return 1;
}
