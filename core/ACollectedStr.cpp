#include "core/ACollectedStr.h"

#include "core/ARecentTable.h"
#include "core/TextEncoding.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

struct ACollectedStr::PoolEntry {
    PoolEntry(std::uint32_t textLength, std::uint32_t entryNumber)
        : length(textLength), number(entryNumber) {}

    std::uint32_t length;
    std::uint32_t number;
    // Written once, under the pool's mutex; read without it.
    std::atomic<const std::u16string*> wide{nullptr};
    std::unique_ptr<const std::u16string> wideText;
};

// The process-wide set of pooled texts. It is made on first use and never destroyed, so handles
// held by objects that outlive static destruction stay valid.
class ACollectedStr::Pool {
public:
    static Pool& Instance() {
        static Pool* const pool = new Pool;
        return *pool;
    }

    const ACollectedStr& Collect(std::string_view text) {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_index.find(text); found != m_index.end())
            return *found->second;
        const std::size_t number = m_entries.size();
        if (number >= kMaxChunks << kChunkBits)
            throw std::length_error("ACollectedStr: too many distinct texts");
        if (text.size() > UINT32_MAX)
            throw std::length_error("ACollectedStr: text too long");
        char* const copy = static_cast<char*>(m_texts.allocate(text.size() + 1, alignof(char)));
        text.copy(copy, text.size());
        copy[text.size()] = '\0';
        PoolEntry& entry = m_entries.emplace_back(static_cast<std::uint32_t>(text.size()),
                                                  static_cast<std::uint32_t>(number));
        std::atomic<ACollectedStr*>& chunkSlot = s_handleChunks[number >> kChunkBits];
        ACollectedStr* chunk = chunkSlot.load(std::memory_order_relaxed);
        if (chunk == nullptr) {
            chunk = static_cast<ACollectedStr*>(::operator new(sizeof(ACollectedStr) << kChunkBits));
            chunkSlot.store(chunk, std::memory_order_release);
        }
        const ACollectedStr* handle = ::new (chunk + (number & kChunkMask)) ACollectedStr(copy, &entry);
        m_index.emplace(std::string_view(copy, text.size()), handle);
        return *handle;
    }

    const std::u16string* MakeWide(const ACollectedStr& handle) {
        PoolEntry& entry = *handle.m_entry;
        const std::lock_guard lock(m_mutex);
        if (const std::u16string* wide = entry.wide.load(std::memory_order_acquire))
            return wide; // another thread was first
        std::optional<std::u16string> decoded = AnsiToWideDecoded(handle.GetView());
        if (!decoded)
            return nullptr;
        entry.wideText = std::make_unique<const std::u16string>(std::move(*decoded));
        entry.wide.store(entry.wideText.get(), std::memory_order_release);
        return entry.wideText.get();
    }

private:
    Pool() { m_index.reserve(4096); }

    std::mutex m_mutex;
    std::pmr::monotonic_buffer_resource m_texts{64 * 1024};
    std::deque<PoolEntry> m_entries; // a deque never moves what it holds
    std::unordered_map<std::string_view, const ACollectedStr*> m_index;
};

ACollectedStr::ACollectedStr(const char* text, PoolEntry* entry)
    : m_canonical(this), m_text(text), m_entry(entry) {}

ACollectedStr::ACollectedStr() : ACollectedStr(Empty()) {}

const ACollectedStr& ACollectedStr::Collect(const char* text) {
    if (text == nullptr)
        return Collect(std::string_view());
    // The constructors of a class collect their member names from the same literals object after
    // object. Each thread keeps the handles it collected last in a small table by the text's
    // address; a text found there is answered after one comparison with the pooled text (the
    // buffer at an address may hold another text by now), without measuring or hashing it.
    struct Remembered {
        const char* text = nullptr;
        const ACollectedStr* handle = nullptr;
    };
    thread_local ARecentTable<Remembered, 256> remembered;
    return *remembered
                .Find(
                    AHashAddress(text),
                    [text](const Remembered& r) {
                        return r.text == text && std::strcmp(r.handle->GetString(), text) == 0;
                    },
                    [text] {
                        return Remembered{text, &Collect(std::string_view(text))};
                    })
                .handle;
}

const ACollectedStr& ACollectedStr::Collect(std::string_view text) {
    // Loading a model collects the same names (member names above all) again and again. Each
    // thread keeps the handles it collected last in a small table by a quick hash of the text, and
    // answers a text found there (compared byte for byte) without the pool's lock and index.
    // Pooled handles are never removed, so the table's pointers stay good.
    thread_local ARecentTable<const ACollectedStr*, 512> remembered;
    return *remembered.Find(
        AHashText(text),
        [text](const ACollectedStr* handle) { return handle != nullptr && handle->GetView() == text; },
        [text] { return &Pool::Instance().Collect(text); });
}

const ACollectedStr& ACollectedStr::Empty() {
    // A handle's destructor is trivial, so this copy is safe to use during static destruction.
    static const ACollectedStr empty = Collect("");
    return empty;
}

std::size_t ACollectedStr::GetLength() const {
    return m_entry->length;
}

std::uint32_t ACollectedStr::GetNumber() const {
    return m_entry->number;
}

std::ostream& operator<<(std::ostream& out, const ACollectedStr& text) {
    return out << text.GetView();
}

const std::u16string* ACollectedStr::GetWide() const {
    if (const std::u16string* wide = m_entry->wide.load(std::memory_order_acquire))
        return wide;
    return Pool::Instance().MakeWide(*m_canonical);
}
