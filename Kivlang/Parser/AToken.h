#pragma once
// AToken: one token of model text as the front end passes it around: its code, its text, the
// file and line where it stands, and the token it was derived from when a macro or a class
// template produced it. Messages and locations read a token through the operations below; the
// model parser owns its tokens (they live as long as the parser of a load).
//
// This is the part of the token record that user messages rely on (the text of the offending
// token, its file and line, and the place of its origin). The model parser completes the record
// with its own fields and operations (value slot, output index, next token, documentation
// comments, derived tokens); the fields and operations here keep their meaning.

#include "core/ACollectedStr.h"

#include <cstdint>
#include <string>
#include <string_view>

class AToken {
public:
    AToken() = default;
    // A raw token: no origin.
    AToken(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line);
    // A token derived from `origin` (a macro or template expansion): new kind and text, the
    // origin's file and line.
    AToken(uint32_t kind, std::string_view text, const AToken& origin);

    // Fills a raw token: kind, text, file and line, no origin.
    void Set(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line);

    uint32_t GetKind() const { return kind_; }
    const ACollectedStr& GetText() const { return text_; }
    // The file name, or the empty name.
    const ACollectedStr& GetFileName() const { return file_; }
    int32_t GetLine() const { return line_; }
    const AToken* GetOrigin() const { return origin_; }
    // File and line of the last token of the origin chain: where the text that produced this
    // token was written. Without origin: the empty name and -1.
    const ACollectedStr& GetRootFileName() const;
    int32_t GetRootLine() const;
    // "<file> ( <line> )".
    std::string GetLocationText() const;

    // The text of a token, empty for none.
    static std::string_view TextOf(const AToken* token) {
        return token != nullptr ? token->text_.GetView() : "";
    }

private:
    const AToken* Root() const;

    uint32_t kind_ = static_cast<uint32_t>(-1);
    ACollectedStr text_;
    ACollectedStr file_;
    int32_t line_ = -1;
    const AToken* origin_ = nullptr;
};
