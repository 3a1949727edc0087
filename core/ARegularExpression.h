#pragma once
// A small anchored matcher for the fixed patterns that Kivano writes into its own code:
// identifiers with character references in model files, include directives and the word under
// the editor caret, line numbers after file names in the output pane.
//
// A match starts exactly at the given position (it never searches), every element takes as
// much as it can and never gives it back (no backtracking), and the text can be read forwards or
// backwards, from a zero-terminated buffer or from a character source such as an editor control.
//
// Pattern syntax: "(...)" group, "." any byte but '\n', "[:blank:]" blank or tab, "[:space:]"
// white space, "[...]" / "[^...]" classes with ranges (members taken literally), "\c" the
// character c, "*", "+", "?" after an element; every other character stands for itself.
// A pattern for backward matching is written in reverse order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ARegMatchState;

// One element of a compiled pattern, with its repetition bounds.
class ARegDes {
public:
    static constexpr int32_t Unbounded = 2147483647;

    virtual ~ARegDes() = default;
    // Matches the element with its repetition at the state's position and moves past it.
    virtual int Match(ARegMatchState& state);
    // Whether the byte belongs to the element.
    virtual int TestChar(int c) const { return 0; }

    int32_t repeatMin = 1;
    int32_t repeatMax = 1;
};

class ARegDes_Char : public ARegDes {
public:
    explicit ARegDes_Char(char c) : c_(static_cast<unsigned char>(c)) {}
    int TestChar(int c) const override { return (c & 0xFF) == c_; }

private:
    int c_;
};

class ARegDes_Set : public ARegDes {
public:
    explicit ARegDes_Set(bool initial = false);
    void Set(unsigned char c, bool member) { flags_[c] = member; }
    int TestChar(int c) const override { return flags_[c & 0xFF] ? 1 : 0; }

private:
    bool flags_[256];
};

class ARegDes_BlankSet : public ARegDes {
public:
    int TestChar(int c) const override { return c == ' ' || c == '\t'; }
};

class ARegDes_SpaceSet : public ARegDes {
public:
    int TestChar(int c) const override;
};

// A sequence of elements, matched in order.
class ARegDes_Seq : public ARegDes {
public:
    int Match(ARegMatchState& state) override;
    std::vector<ARegDes*> children; // owned by the expression
};

// The state handed to every element during one match.
struct ARegMatchState {
    // The character at the state's position, 0 when there is none.
    using CharSource = char (*)(const ARegMatchState& state);

    int sourceKind = 1; // 1 buffer, 0 character source
    const char* buffer = nullptr;
    CharSource source = nullptr;
    int32_t position = 0;
    void* context = nullptr; // for the character source only
    int forward = 1;         // nonzero reads forwards

    char Read() const;
};

// One compiled pattern: the root sequence and every element made while compiling it.
class ARegularExpression_Impl : public ARegDes_Seq {
public:
    using Handle = std::unique_ptr<ARegularExpression_Impl>;

    static void Compile(Handle& handle, const char* pattern);
    // Matches forwards from `position`; on success the position moves past the match.
    static int Match(const Handle& handle, const char* text, int& position);
    // Matches in the given direction and puts the matched characters, in text order, in `out`.
    static int MatchExtract(const Handle& handle, const char* text, int& position, int forward,
                            std::string& out);
    // Matches characters taken from a character source.
    static int MatchSource(const Handle& handle, ARegMatchState::CharSource source, void* context,
                           int& position, int forward);
    static void Destroy(Handle& handle) { handle.reset(); }

private:
    template <typename T, typename... Args> T* Make(Args&&... args);
    void Parse(ARegDes_Seq& sequence, const char*& p);
    ARegDes* ParseClass(const char*& p);
    int Run(ARegMatchState& state);

    std::vector<std::unique_ptr<ARegDes>> owned_;
};
