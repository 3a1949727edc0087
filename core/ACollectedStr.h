#pragma once
// ACollectedStr: an interned name. Every identifier of a Kivano model (object, class, member
// and class-operation names) and every element of a string value is held as one. The process
// keeps one pooled entry per distinct text until it ends; all handles of equal texts refer to
// that entry, so names compare by identity instead of character by character.
//
// Use:
//   const ACollectedStr& main = ACollectedStr::Collect("Main");   // the pooled handle
//   ACollectedStr name = main;                                     // a cheap copy
//   name == ACollectedStr::Collect("Main")                         // true: same entry
//   name.GetString(), name.GetView(), name.GetLength()             // the pooled text
//
// Collect is safe from any thread (one mutex guards the pool). Reading a handle, copying it and
// comparing handles need no lock: pooled entries never change once made. Texts are kept byte for
// byte (case-sensitive, no normalisation); pointers to them stay valid until the process ends.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

class ACollectedStr final {
public:
    // The pooled handle of the text; a null pointer is the empty text.
    static const ACollectedStr& Collect(const char* text);
    // The pooled handle of the bytes of the view (which need not be zero-terminated).
    static const ACollectedStr& Collect(std::string_view text);
    // A process-wide copy of the pooled empty handle.
    static const ACollectedStr& Empty();

    // A handle of the empty text.
    ACollectedStr();
    // Copies refer to the same pooled entry and carry the binding kind and index. A handle
    // owns nothing, so copying and destroying one never touches the pool.
    ACollectedStr(const ACollectedStr& other) = default;
    ACollectedStr& operator=(const ACollectedStr& other) = default;
    ~ACollectedStr() = default;

    // The pooled text, zero-terminated; never null.
    const char* GetString() const { return m_text; }
    std::size_t GetLength() const;
    std::string_view GetView() const { return {m_text, GetLength()}; }
    bool IsEmpty() const { return GetLength() == 0; }

    // The UTF-16 form of the text with decimal character references decoded, made on the first
    // request and kept in the pooled entry, so every handle of the text answers the same one.
    // Null when the text holds a malformed reference (nothing is kept then). Safe from any thread.
    const std::u16string* GetWide() const;

    // The pooled handle this handle refers to (the pooled handle refers to itself).
    const ACollectedStr* GetCanonical() const { return m_canonical; }

    // The number of the pooled entry, in the order the texts were first collected: 4 bytes that
    // stand for the handle where many objects keep a name (FromNumber answers the pooled handle).
    std::uint32_t GetNumber() const;
    // The pooled handle of an entry's number.
    static const ACollectedStr& FromNumber(std::uint32_t number) {
        return s_handleChunks[number >> kChunkBits].load(std::memory_order_acquire)[number & kChunkMask];
    }

    // Where name resolution last found this name; never set by interning, carried by copies.
    // Kind 4: index in the member list of the global root "Global". Kind 5: index in a name
    // scope's list, -1 when not found there.
    std::uint32_t GetBindingKind() const { return m_bindingKind; }
    std::int32_t GetBindingIndex() const { return m_bindingIndex; }
    void SetBindingKind(std::uint32_t kind) { m_bindingKind = kind; }
    void SetBindingIndex(std::int32_t index) { m_bindingIndex = index; }

    // Equal exactly when both refer to the same pooled entry.
    friend bool operator==(const ACollectedStr& a, const ACollectedStr& b) {
        return a.m_canonical == b.m_canonical;
    }

private:
    struct PoolEntry;
    class Pool;

    ACollectedStr(const char* text, PoolEntry* entry);

    // The pooled handles lie in chunks of 2^kChunkBits, made as the pool grows and never moved,
    // so that an entry's number finds its handle with one look into this table.
    static constexpr unsigned kChunkBits = 10;
    static constexpr std::uint32_t kChunkMask = (1u << kChunkBits) - 1;
    static constexpr std::size_t kMaxChunks = std::size_t{1} << 16;
    static inline std::atomic<ACollectedStr*> s_handleChunks[kMaxChunks]{};

    const ACollectedStr* m_canonical;
    const char* m_text;
    // The pool's record of the text: its length and the cached wide form.
    PoolEntry* m_entry;
    std::uint32_t m_bindingKind = 0;
    std::int32_t m_bindingIndex = 0;
};

std::ostream& operator<<(std::ostream& out, const ACollectedStr& text);

// Hashes by pooled entry, so handles serve as keys of unordered containers.
template <> struct std::hash<ACollectedStr> {
    std::size_t operator()(const ACollectedStr& text) const noexcept {
        return std::hash<const void*>()(text.GetCanonical());
    }
};
