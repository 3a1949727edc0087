#include "Kivlang/Parser/AToken.h"

#include "Kivlang/ParserMessages.h"
#include "core/Format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The comment lists of the tokens that have comments, by token. Made once and never destroyed, so
// that tokens that end while the program ends find it; one mutex guards it, since tokens of
// several parses may live in several threads.
struct CommentTable {
    std::mutex mutex;
    std::unordered_map<const AToken*, std::vector<const CommentNode*>> lists;
};

CommentTable& Comments() {
    static CommentTable* const table = new CommentTable;
    return *table;
}

// The value slots of the tokens that have one, by token: made once and never destroyed, and
// guarded by one mutex, as the comment table. The slots lie in one block, found from the token's
// address by linear probing (the block at most half full), so that a literal's number is set, read
// and forgotten without a node of its own; the block is let go of once it holds no slot, so that
// the room the literals of a parse took does not stay with the model it made.
class ValueTable {
public:
    std::mutex mutex;

    // The slot of the token, none when it has none. Under the mutex.
    AToken::Value* Find(const AToken* token) {
        if (count_ == 0)
            return nullptr;
        for (std::size_t i = Home(token);; i = Next(i)) {
            if (slots_[i].token == token)
                return &slots_[i].value;
            if (slots_[i].token == nullptr)
                return nullptr;
        }
    }
    // The slot of the token, made with `value` when it has none. Under the mutex.
    AToken::Value& Emplace(const AToken* token, AToken::Value value) {
        if (AToken::Value* held = Find(token))
            return *held;
        if (2 * (count_ + 1) > slots_.size())
            Grow();
        std::size_t i = Home(token);
        while (slots_[i].token != nullptr)
            i = Next(i);
        slots_[i] = {token, value};
        ++count_;
        return slots_[i].value;
    }
    // Forgets the token's slot, if it has one. Under the mutex.
    void Erase(const AToken* token) {
        if (count_ == 0)
            return;
        std::size_t hole = Home(token);
        while (slots_[hole].token != token) {
            if (slots_[hole].token == nullptr)
                return;
            hole = Next(hole);
        }
        if (--count_ == 0) {
            std::vector<Slot>().swap(slots_);
            return;
        }
        // Later slots of the same run move back into the hole when their home lies at or before
        // it, so that every slot stays reachable from its home without a gap.
        for (std::size_t i = Next(hole);; i = Next(i)) {
            if (slots_[i].token == nullptr)
                break;
            const std::size_t home = Home(slots_[i].token);
            if (((i - home) & Mask()) >= ((i - hole) & Mask())) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Slot{nullptr, {.p = nullptr}};
    }

private:
    // An empty slot is all zero bits (no token), so that a new block is cleared as one run.
    struct Slot {
        const AToken* token;
        AToken::Value value;
    };
    std::size_t Mask() const { return slots_.size() - 1; }
    std::size_t Next(std::size_t i) const { return (i + 1) & Mask(); }
    std::size_t Home(const AToken* token) const {
        // Fibonacci hashing of the address: the top bits of the product depend on all its bits.
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(token));
        return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
        old.swap(slots_);
        shift_ = 64 - std::countr_zero(slots_.size());
        for (const Slot& slot : old) {
            if (slot.token == nullptr)
                continue;
            std::size_t i = Home(slot.token);
            while (slots_[i].token != nullptr)
                i = Next(i);
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    unsigned shift_ = 64;
};

ValueTable& Values() {
    static ValueTable* const table = new ValueTable;
    return *table;
}

const std::vector<const CommentNode*>& NoComments() {
    static const std::vector<const CommentNode*> none;
    return none;
}

// The file names of the tokens, each once, numbered from 1 in the order they first came (0 is the
// empty name). Made once and never destroyed, like the names themselves. Names are added under
// the mutex; a number is read without it, from chunks that never move once made: a token's number
// reaches another thread only with the token, after its name was stored.
class FileNameTable {
public:
    static constexpr std::uint32_t kChunkBits = 12;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr std::uint32_t kChunks = 1024;

    std::uint32_t Number(const ACollectedStr* name) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto [entry, added] = numbers_.try_emplace(name, next_);
        if (!added)
            return entry->second;
        if (next_ >= kChunks * kChunkSize) {
            numbers_.erase(entry);
            throw std::length_error("Kivano: more than " + std::to_string(kChunks * kChunkSize - 1) +
                                    " file names were read in one run");
        }
        const std::uint32_t chunk = next_ >> kChunkBits;
        if (chunks_[chunk].load(std::memory_order_relaxed) == nullptr)
            chunks_[chunk].store(new const ACollectedStr*[kChunkSize](), std::memory_order_release);
        chunks_[chunk].load(std::memory_order_relaxed)[next_ & (kChunkSize - 1)] = name;
        return next_++;
    }

    const ACollectedStr& Name(std::uint32_t number) const {
        return *chunks_[number >> kChunkBits].load(std::memory_order_acquire)[number & (kChunkSize - 1)];
    }

private:
    std::mutex mutex_;
    std::unordered_map<const ACollectedStr*, std::uint32_t> numbers_;
    std::uint32_t next_ = 1;
    std::atomic<const ACollectedStr**> chunks_[kChunks] = {};
};

FileNameTable& FileNames() {
    static FileNameTable* const table = new FileNameTable;
    return *table;
}

} // namespace

namespace {

// A model's tokens come file after file: the last name of the thread answers most of them.
thread_local const ACollectedStr* lastFileName = nullptr;
thread_local std::uint32_t lastFileNumber = 0;

// The number of a file name that is not the thread's last one, which it becomes. Kept out of
// AToken::FileId, so that the answer from the last name takes no more than a comparison.
[[gnu::noinline]] std::uint32_t NumberOfAnotherFile(const ACollectedStr& file) {
    if (file.IsEmpty())
        return 0;
    const ACollectedStr* name = file.GetCanonical();
    lastFileNumber = FileNames().Number(name);
    lastFileName = name;
    return lastFileNumber;
}

} // namespace

std::uint32_t AToken::FileId(const ACollectedStr& file) {
    static_assert(FileNameTable::kChunks * FileNameTable::kChunkSize <= (1ull << kFileIdBits),
                  "every number of the table fits a token");
    if (file.GetCanonical() == lastFileName)
        return lastFileNumber;
    return NumberOfAnotherFile(file);
}

const ACollectedStr& AToken::FileName(std::uint32_t id) {
    return id == 0 ? ACollectedStr::Empty() : FileNames().Name(id);
}

AToken::AToken(const AToken& other) {
    TakeFieldsOf(other);
    CopyComments(other);
    CopyValue(other);
}

AToken& AToken::operator=(const AToken& other) {
    if (this == &other)
        return *this;
    TakeFieldsOf(other);
    CopyComments(other);
    CopyValue(other);
    return *this;
}

AToken& AToken::operator=(AToken&& other) noexcept {
    if (this == &other)
        return *this;
    TakeFieldsOf(other);
    moveState_ = other.moveState_;
    TakeCommentsOf(other);
    TakeValueOf(other);
    return *this;
}

const std::vector<const CommentNode*>& AToken::GetComments() const {
    if (!hasComments_)
        return NoComments();
    CommentTable& table = Comments();
    const std::lock_guard<std::mutex> lock(table.mutex);
    return table.lists.at(this);
}

void AToken::ClearComments() {
    if (!hasComments_)
        return;
    CommentTable& table = Comments();
    const std::lock_guard<std::mutex> lock(table.mutex);
    table.lists.erase(this);
    hasComments_ = false;
}

void AToken::CopyComments(const AToken& other) {
    if (&other == this)
        return;
    ClearComments();
    if (!other.hasComments_)
        return;
    CommentTable& table = Comments();
    const std::lock_guard<std::mutex> lock(table.mutex);
    std::vector<const CommentNode*> copy = table.lists.at(&other);
    table.lists.insert_or_assign(this, std::move(copy));
    hasComments_ = true;
}

void AToken::TakeCommentsOf(AToken& other) {
    ClearComments();
    if (!other.hasComments_)
        return;
    CommentTable& table = Comments();
    const std::lock_guard<std::mutex> lock(table.mutex);
    auto entry = table.lists.extract(&other);
    entry.key() = this;
    table.lists.insert(std::move(entry));
    other.hasComments_ = false;
    hasComments_ = true;
}

const AToken::Value& AToken::ValueSlot() const {
    ValueTable& table = Values();
    const std::lock_guard<std::mutex> lock(table.mutex);
    const Value* slot = table.Find(this);
    if (slot == nullptr)
        throw std::out_of_range("AToken: no value slot");
    return *slot;
}

AToken::Value& AToken::ValueSlotToSet() {
    ValueTable& table = Values();
    const std::lock_guard<std::mutex> lock(table.mutex);
    hasValue_ = true;
    // A new slot reads 0 in every member, as an unset one.
    return table.Emplace(this, Value{.p = nullptr});
}

void AToken::ClearValue() {
    if (!hasValue_)
        return;
    ValueTable& table = Values();
    const std::lock_guard<std::mutex> lock(table.mutex);
    table.Erase(this);
    hasValue_ = false;
}

void AToken::CopyValue(const AToken& other) {
    if (&other == this)
        return;
    ClearValue();
    if (!other.hasValue_)
        return;
    ValueTable& table = Values();
    const std::lock_guard<std::mutex> lock(table.mutex);
    const Value* held = table.Find(&other);
    if (held == nullptr)
        throw std::out_of_range("AToken: no value slot");
    // A copy of the number: making this token's slot may move the other's.
    const Value value = *held;
    table.Emplace(this, value) = value;
    hasValue_ = true;
}

void AToken::TakeValueOf(AToken& other) {
    ClearValue();
    if (!other.hasValue_)
        return;
    ValueTable& table = Values();
    const std::lock_guard<std::mutex> lock(table.mutex);
    const Value* held = table.Find(&other);
    if (held == nullptr)
        throw std::out_of_range("AToken: no value slot");
    const Value value = *held;
    table.Erase(&other);
    table.Emplace(this, value) = value;
    other.hasValue_ = false;
    hasValue_ = true;
}

AToken::AToken(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line,
               int32_t column) {
    Set(kind, text, file, line, column);
}

AToken::AToken(uint32_t kind, std::string_view text, const AToken& origin)
    : kind_(StoredKind(kind)), column_(origin.column_), line_(origin.line_), fileId_(origin.fileId_),
      text_(&ACollectedStr::Collect(text)), origin_(&origin) {}

void AToken::Set(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line,
                 int32_t column) {
    Set(kind, ACollectedStr::Collect(text), file, line, column);
}

void AToken::Set(uint32_t kind, const ACollectedStr& text, const ACollectedStr& file, int32_t line,
                 int32_t column) {
    kind_ = StoredKind(kind);
    text_ = text.GetCanonical();
    fileId_ = FileId(file);
    line_ = line;
    column_ = StoredColumn(column);
    origin_ = nullptr;
    index_ = -1;
    emittedAsRead_ = false;
    ClearComments();
}

void AToken::SetDerived(uint32_t kind, const ACollectedStr& text, const AToken* origin, int32_t index) {
    kind_ = StoredKind(kind);
    text_ = text.GetCanonical();
    fileId_ = origin != nullptr ? origin->fileId_ : 0;
    line_ = origin != nullptr ? origin->line_ : -1;
    column_ = origin != nullptr ? origin->column_ : 0;
    origin_ = origin;
    index_ = index;
    emittedAsRead_ = false;
}

void AToken::SetDerived(const AToken* origin, int32_t index) {
    kind_ = origin->kind_;
    text_ = origin->text_;
    fileId_ = origin->fileId_;
    line_ = origin->line_;
    column_ = origin->column_;
    CopyComments(*origin);
    origin_ = origin;
    index_ = index;
    emittedAsRead_ = false;
}

void AToken::SetDerived(const AToken* origin, const ACollectedStr& file, int32_t line) {
    kind_ = origin->kind_;
    text_ = origin->text_;
    CopyComments(*origin);
    fileId_ = FileId(file);
    line_ = line;
    column_ = 0;
    origin_ = origin;
    index_ = -1;
    emittedAsRead_ = false;
}

const AToken* AToken::Root() const {
    if (origin_ == nullptr)
        return emittedAsRead_ ? this : nullptr;
    const AToken* root = origin_;
    while (root != nullptr && root->origin_ != nullptr)
        root = root->origin_;
    return root;
}

const ACollectedStr& AToken::GetRootFileName() const {
    const AToken* root = Root();
    return root != nullptr ? root->GetFileName() : ACollectedStr::Empty();
}

int32_t AToken::GetRootLine() const {
    const AToken* root = Root();
    return root != nullptr ? root->line_ : -1;
}

std::string AToken::GetLocationText() const {
    return StringPrintf("%s ( %i )", GetFileName().GetString(), line_);
}

void AToken::AddComment(const CommentNode* comment) {
    if (comment == nullptr)
        return;
    CommentTable& table = Comments();
    const std::lock_guard<std::mutex> lock(table.mutex);
    std::vector<const CommentNode*>& comments = table.lists[this];
    hasComments_ = true;
    const auto after = std::upper_bound(comments.begin(), comments.end(), comment->outputPos,
                                        [](int32_t pos, const CommentNode* c) { return pos < c->outputPos; });
    comments.insert(after, comment);
}

void AToken::Expect(std::string_view expected) const {
    if (text_->GetView() == expected)
        return;
    const std::string copy(expected);
    AError_TokenExpected(this, copy.c_str()).Report(__FILE__, __LINE__);
}

void TakeComments(AToken& token, const AToken& other) {
    for (const CommentNode* comment : other.GetComments())
        token.AddComment(comment);
}

ATokenPool::ATokenPool(ATokenPool&& other) noexcept
    : blocks_(std::move(other.blocks_)), size_(other.size_), free_(other.free_), blockEnd_(other.blockEnd_) {
    other.blocks_.clear();
    other.size_ = 0;
    other.free_ = nullptr;
    other.blockEnd_ = nullptr;
}

ATokenPool& ATokenPool::operator=(ATokenPool&& other) noexcept {
    if (this != &other) {
        Clear();
        blocks_.swap(other.blocks_);
        std::swap(size_, other.size_);
        std::swap(free_, other.free_);
        std::swap(blockEnd_, other.blockEnd_);
    }
    return *this;
}

AToken& ATokenPool::operator[](std::size_t index) {
    // The blocks before the last growth hold kFirstBlock * (2^b - 1) tokens before block b.
    constexpr std::size_t grown = kFirstBlock * ((std::size_t{1} << kLastGrowth) - 1);
    if (index < grown) {
        const std::size_t block = std::bit_width(index / kFirstBlock + 1) - 1;
        return blocks_[block][index - kFirstBlock * ((std::size_t{1} << block) - 1)];
    }
    const std::size_t full = BlockCapacity(kLastGrowth);
    return blocks_[kLastGrowth + (index - grown) / full][(index - grown) % full];
}

const AToken& ATokenPool::operator[](std::size_t index) const {
    return const_cast<ATokenPool&>(*this)[index];
}

void ATokenPool::AddBlock() {
    const std::size_t count = BlockCapacity(blocks_.size());
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(static_cast<AToken*>(::operator new(count * sizeof(AToken))));
    free_ = blocks_.back();
    blockEnd_ = free_ + count;
}

void ATokenPool::Clear() {
    ForEach([](AToken& token) { token.~AToken(); });
    for (AToken* block : blocks_)
        ::operator delete(block);
    blocks_.clear();
    size_ = 0;
    free_ = nullptr;
    blockEnd_ = nullptr;
}

ATokenMoves::ATokenMoves(ATokenPool& pool) : pool_(pool) {
    pool_.ForEach([](AToken& token) { token.moveState_ = kInPool; });
}

ATokenMoves::~ATokenMoves() {
    if (moving_)
        return;
    pool_.ForEach([](AToken& token) { token.moveState_ = 0; });
}

AToken* ATokenMoves::Note(const AToken* token) {
    // The token, then its origins up to the first one noted before.
    for (const AToken* noted = token; noted != nullptr; noted = noted->GetOrigin()) {
        if (noted->moveState_ == kNoted)
            break;
        if (noted->moveState_ == kInPool)
            const_cast<AToken*>(noted)->moveState_ = kNoted;
        else if (!elsewhere_.TryEmplace(noted, const_cast<AToken*>(noted)).second)
            break;
    }
    return const_cast<AToken*>(token);
}

void ATokenMoves::NoteList(const AToken* first) {
    for (const AToken* token = first; token != nullptr; token = token->GetNext())
        (*this)(token);
}

void ATokenMoves::MoveNoted(ATokenPool& kept) {
    pool_.ForEach([&kept](AToken& token) {
        if (token.moveState_ != kNoted)
            return;
        // The numbers of literals served the parse alone: the slot ends before the move, which
        // then has none to carry.
        token.ClearValue();
        AToken& moved = kept.EmplaceBack(std::move(token));
        moved.moveState_ = 0;
        token.moveState_ = kMoved;
        token.next_ = &moved;
    });
    moving_ = true;
}

AToken* ATokenMoves::MovedTo(const AToken* token) const {
    if (token == nullptr || !moving_)
        return nullptr;
    if (token->moveState_ == kMoved)
        return token->next_;
    if (token->moveState_ != 0)
        return nullptr;
    AToken* const* found = elsewhere_.Find(token);
    return found != nullptr ? *found : nullptr;
}
