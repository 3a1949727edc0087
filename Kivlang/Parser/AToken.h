#pragma once
// AToken: one token of model text as the front end passes it around: its code (see
// Kivlang/Parser/KivlangTokenCodes.h), its text, the file, line and column where it stands, the
// token it was derived from when a macro or a class template produced it, a value slot, its
// position in the preprocessor's output, the next token of the list it belongs to, and the
// documentation comments attached to it. Messages and locations read a token through the
// operations below.
//
// Tokens belong to the parser of a model load (AScriptParser), which makes them from pools that
// never move them and frees them all at once; every grammar, name scope and expression node of
// the load refers to them for locations and comments.
//
// A token that stands for no token has kind -1, empty text and file, line -1, no column and no
// origin.

#include "core/ACollectedStr.h"
#include "core/AFlatPointerMap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// One documentation comment of the model text ("/// ...", "/** ... */" and their postfix and
// scope forms), kept by the parser of the load and attached to the token it documents.
struct CommentNode {
    std::string text;      // the comment's text, newlines included
    int32_t line = -1;     // the line of the token that completed the comment
    ACollectedStr file;    // the file of that token
    int32_t outputPos = 0; // index of the last output token when the comment was recorded
};

class AToken {
public:
    AToken() = default;
    // Copies keep their own list of the same comments; a moved token takes its comments along.
    AToken(const AToken& other);
    AToken& operator=(const AToken& other);
    AToken(AToken&& other) noexcept {
        TakeFieldsOf(other);
        moveState_ = other.moveState_;
        // A new token has neither comments nor a value slot to let go of first.
        if (other.hasComments_)
            TakeCommentsOf(other);
        if (other.hasValue_)
            TakeValueOf(other);
    }
    AToken& operator=(AToken&& other) noexcept;
    ~AToken() {
        if (hasComments_)
            ClearComments();
        if (hasValue_)
            ClearValue();
    }
    // A raw token: no origin. Kinds are token codes below 65535; any other kind reads as -1.
    AToken(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line,
           int32_t column = -1);
    // The same with the pooled text.
    AToken(uint32_t kind, const ACollectedStr& text, const ACollectedStr& file, int32_t line,
           int32_t column = -1)
        : kind_(StoredKind(kind)), column_(StoredColumn(column)), line_(line), fileId_(FileId(file)),
          text_(text.GetCanonical()) {}
    // A token derived from `origin` (a macro or template expansion): new kind and text, the
    // origin's file, line and column.
    AToken(uint32_t kind, std::string_view text, const AToken& origin);

    // Fills a raw token: kind, text, file, line and column; index -1, no origin, no comments.
    void Set(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line,
             int32_t column = -1);
    void Set(uint32_t kind, const ACollectedStr& text, const ACollectedStr& file, int32_t line,
             int32_t column = -1);
    // A new kind and text at the origin's file, line and column, with the given output index.
    void SetDerived(uint32_t kind, const ACollectedStr& text, const AToken* origin, int32_t index);
    // A copy of the origin's kind, text, file, line, column and comments with the given output
    // index.
    void SetDerived(const AToken* origin, int32_t index);
    // A copy of the origin's kind, text and comments, relocated to the file and line (no column:
    // the use that replays it stands there); index -1.
    void SetDerived(const AToken* origin, const ACollectedStr& file, int32_t line);

    uint32_t GetKind() const { return kind_ == kNoKind ? static_cast<uint32_t>(-1) : kind_; }
    const ACollectedStr& GetText() const { return *text_; }
    // The file name, or the empty name.
    const ACollectedStr& GetFileName() const { return FileName(fileId_); }
    int32_t GetLine() const { return line_; }
    // Where the token's text begins on its line: 1 for the line's first byte, counted in bytes of
    // the file's text (a tab counts one). -1 when not known: a token made by the program, a token
    // replayed at the place of a use, or one that begins beyond byte 65535 of its line.
    int32_t GetColumn() const { return column_ == 0 ? -1 : column_; }
    const AToken* GetOrigin() const { return origin_; }
    // File and line of the last token of the origin chain: where the text that produced this
    // token was written; a token emitted as read is its own root. Without origin: the empty name
    // and -1.
    const ACollectedStr& GetRootFileName() const;
    int32_t GetRootLine() const;
    // "<file> ( <line> )".
    std::string GetLocationText() const;

    // The value slot: the number of a literal once it has been read; later stages of the load
    // keep their own records here. A slot never set reads 0 (a null pointer). Few tokens are
    // literals, and the front end reads their numbers while it parses only: the slots stand in a
    // table of their own, by token, and the token only notes that it has one. Copies keep their
    // own slot with the same value, a moved token takes its slot along, and the tokens kept after
    // the parse (ATokenMoves) keep none.
    int32_t GetIntValue() const { return hasValue_ ? ValueSlot().i : 0; }
    double GetDoubleValue() const { return hasValue_ ? ValueSlot().d : 0.0; }
    void* GetPointerValue() const { return hasValue_ ? ValueSlot().p : nullptr; }
    void SetIntValue(int32_t value) { ValueSlotToSet().i = value; }
    void SetDoubleValue(double value) { ValueSlotToSet().d = value; }
    void SetPointerValue(void* value) { ValueSlotToSet().p = value; }
    // Forgets the value slot: it reads 0 again.
    void ClearValue();

    // The position in the preprocessor's output (0, 1, 2 ... in emission order); -1 for a token
    // that was not emitted.
    int32_t GetIndex() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }
    // The next token of the list the token belongs to: the output, or the body of a macro, a
    // path definition or a class template.
    AToken* GetNext() const { return next_; }
    void SetNext(AToken* next) { next_ = next; }
    // Points the token at the token it was derived from (a token moved to another pool).
    void SetOrigin(const AToken* origin) { origin_ = origin; }

    // The documentation comments, ascending by output position.
    const std::vector<const CommentNode*>& GetComments() const;
    // Merges the comment in by output position: after every comment of equal or lower position.
    void AddComment(const CommentNode* comment);
    void ClearComments();

    // Nothing when the token's text is exactly `expected`; otherwise reports AError_TokenExpected
    // at the token (a fatal error, thrown).
    void Expect(std::string_view expected) const;

    // The text of a token, empty for none.
    static std::string_view TextOf(const AToken* token) {
        return token != nullptr ? token->text_->GetView() : "";
    }

    // Puts a raw token into the output itself, at the output index, instead of a copy: its own
    // file and line are then its root place, as a copy's would be. Only for a raw token that no
    // list holds yet.
    void EmitAsRead(int32_t index) {
        index_ = index;
        emittedAsRead_ = true;
    }
    // Whether the token stands in the output as it was read (EmitAsRead).
    bool IsEmittedAsRead() const { return emittedAsRead_; }

    // What a value slot holds.
    union Value {
        int32_t i;
        double d;
        void* p;
    };

private:
    // Kind and column take half a word each: token codes are small, and so are the columns of
    // model lines. The kind 0xFFFF reads as no kind (-1), the column 0 as no column.
    static constexpr uint16_t kNoKind = 0xFFFF;
    static uint16_t StoredKind(uint32_t kind) {
        return kind < kNoKind ? static_cast<uint16_t>(kind) : kNoKind;
    }
    static uint16_t StoredColumn(int32_t column) {
        return column > 0 && column <= 0xFFFF ? static_cast<uint16_t>(column) : 0;
    }
    // The bits of a file name's number: room for far more files than a process reads.
    static constexpr unsigned kFileIdBits = 27;
    // The file names of tokens stand in one table of the process, each name once, and a token
    // keeps its name's number there: a model's tokens come from a few files. Number 0 is the
    // empty name.
    static std::uint32_t FileId(const ACollectedStr& file);
    static const ACollectedStr& FileName(std::uint32_t id);
    const AToken* Root() const;
    // Every field but the comments and the pool's move state becomes the other token's.
    void TakeFieldsOf(const AToken& other) {
        kind_ = other.kind_;
        column_ = other.column_;
        line_ = other.line_;
        index_ = other.index_;
        emittedAsRead_ = other.emittedAsRead_;
        text_ = other.text_;
        fileId_ = other.fileId_;
        origin_ = other.origin_;
        next_ = other.next_;
    }
    // The token's comments become a copy of the other's (none for none).
    void CopyComments(const AToken& other);
    // The other token's comments become this token's (none for none); the other has none then.
    void TakeCommentsOf(AToken& other);
    // The token's value slot, which it has; and its slot to set, made (0) when it has none.
    const Value& ValueSlot() const;
    Value& ValueSlotToSet();
    // The token's value slot becomes a copy of the other's (none for none).
    void CopyValue(const AToken& other);
    // The other token's value slot becomes this token's (none for none); the other has none then.
    void TakeValueOf(AToken& other);

    // The text is the pooled handle of its name and the file the number of its name (see FileId),
    // so a token stays small: five words. The numbers and the marks stand together so that no
    // padding lies between them.
    uint16_t kind_ = kNoKind;
    uint16_t column_ = 0;
    int32_t line_ = -1;
    int32_t index_ = -1;
    uint32_t fileId_ : kFileIdBits = 0;
    uint32_t emittedAsRead_ : 1 = 0;
    // What ATokenMoves noted of the token while it runs over the token's pool; 0 otherwise.
    uint32_t moveState_ : 2 = 0;
    // Few tokens have documentation comments: their lists stand in a table of their own, by
    // token, and the token only notes that it has some.
    uint32_t hasComments_ : 1 = 0;
    // Whether the token has a value slot (in the table of slots, like the comments).
    uint32_t hasValue_ : 1 = 0;
    friend class ATokenMoves;
    const ACollectedStr* text_ = &ACollectedStr::Empty();
    const AToken* origin_ = nullptr;
    AToken* next_ = nullptr;
};

// Merges the other token's comments into the token's comments (the other keeps its own).
void TakeComments(AToken& token, const AToken& other);

// The tokens of a parse, made one after another into blocks that never move them, and ended all
// at once with the pool. A pool's first blocks are small, so that a short text takes little; a
// long one's blocks are large (1024 tokens), so that the heap gives them whole pages of their
// own: the pool of a parse, freed once the load has kept the tokens it needs, then leaves no page
// held by the few small objects that the parse made beside it, and its pages serve what the load
// makes next.
class ATokenPool {
public:
    ATokenPool() = default;
    ATokenPool(const ATokenPool&) = delete;
    ATokenPool& operator=(const ATokenPool&) = delete;
    ATokenPool(ATokenPool&& other) noexcept;
    ATokenPool& operator=(ATokenPool&& other) noexcept;
    ~ATokenPool() { Clear(); }

    // A new token at the end of the pool, built from `args` as AToken's constructors take them.
    // A token whose construction throws is not made: the pool stays as it was.
    template <typename... Args> AToken& EmplaceBack(Args&&... args) {
        AToken* token = ::new (NextPlace()) AToken(std::forward<Args>(args)...);
        ++free_;
        ++size_;
        return *token;
    }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    // The token made `index`-th (0 the first).
    AToken& operator[](std::size_t index);
    const AToken& operator[](std::size_t index) const;
    AToken& Back() { return (*this)[size_ - 1]; }
    // Calls `visit` on every token, in the order they were made.
    template <typename Visit> void ForEach(Visit&& visit) {
        std::size_t left = size_;
        for (std::size_t block = 0; block < blocks_.size() && left > 0; ++block) {
            const std::size_t count = std::min(left, BlockCapacity(block));
            for (std::size_t i = 0; i < count; ++i)
                visit(blocks_[block][i]);
            left -= count;
        }
    }
    // Ends every token and frees the blocks.
    void Clear();

private:
    // Block b holds kFirstBlock << min(b, kLastGrowth) tokens.
    static constexpr std::size_t kFirstBlock = 64;
    static constexpr std::size_t kLastGrowth = 4;
    static std::size_t BlockCapacity(std::size_t block) {
        return kFirstBlock << std::min(block, kLastGrowth);
    }
    // The room of the next token, in a new block when the last one is full.
    AToken* NextPlace() {
        if (free_ == blockEnd_)
            AddBlock();
        return free_;
    }
    void AddBlock();

    std::vector<AToken*> blocks_;
    std::size_t size_ = 0;
    // The room of the next token in the last block, and the end of that block.
    AToken* free_ = nullptr;
    AToken* blockEnd_ = nullptr;
};

// The tokens that outlive a load, moved to a smaller pool: the holders of tokens (name scopes,
// expression nodes, preprocessor records) pass each token they hold through it twice. While
// noting, it notes the token and the tokens it was derived from and answers it unchanged; once
// the kept tokens have moved, it answers where the token now stands.
//
// The tokens of the pool carry what it noted of them, and a moved token's old place tells where
// it went, so that noting and finding a token reads the token alone; a token from elsewhere (none
// of the pool's) is noted in a table and stays where it is.
class ATokenMoves {
public:
    // Takes note of every token of `pool` as one of it; the pool may not change while it runs.
    explicit ATokenMoves(ATokenPool& pool);
    ATokenMoves(const ATokenMoves&) = delete;
    ATokenMoves& operator=(const ATokenMoves&) = delete;
    // A run that never moved leaves the pool's tokens as they were.
    ~ATokenMoves();

    AToken* operator()(const AToken* token) {
        if (token == nullptr)
            return nullptr;
        if (moving_)
            return token->moveState_ == kMoved ? token->next_ : MovedTo(token);
        if (token->moveState_ == kNoted)
            return const_cast<AToken*>(token);
        return Note(token);
    }
    // Notes the token and every token after it through their next tokens (a record's body).
    void NoteList(const AToken* first);
    bool IsMoving() const { return moving_; }
    // Moves the noted tokens of the pool to the end of `kept`, in the pool's order, and starts
    // moving: from then on the pool's old places serve only to tell where their tokens went.
    void MoveNoted(ATokenPool& kept);
    // Where a noted token stands once the tokens have moved (a token from elsewhere where it
    // is); none before, and for a token never noted.
    AToken* MovedTo(const AToken* token) const;

private:
    enum : uint8_t { kInPool = 1, kNoted = 2, kMoved = 3 };
    // Notes a token not noted yet and its origins up to the first one noted before; answers it.
    AToken* Note(const AToken* token);
    ATokenPool& pool_;
    bool moving_ = false;
    // The noted tokens from elsewhere, each standing where it is.
    AFlatPointerMap<AToken, AToken*> elsewhere_;
};
