#include "Kivlang/Parser/AToken.h"

#include "core/Format.h"

AToken::AToken(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line) {
    Set(kind, text, file, line);
}

AToken::AToken(uint32_t kind, std::string_view text, const AToken& origin)
    : kind_(kind), text_(ACollectedStr::Collect(text)), file_(origin.file_), line_(origin.line_),
      origin_(&origin) {}

void AToken::Set(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line) {
    kind_ = kind;
    text_ = ACollectedStr::Collect(text);
    file_ = file;
    line_ = line;
    origin_ = nullptr;
}

const AToken* AToken::Root() const {
    const AToken* root = origin_;
    while (root != nullptr && root->origin_ != nullptr)
        root = root->origin_;
    return root;
}

const ACollectedStr& AToken::GetRootFileName() const {
    const AToken* root = Root();
    return root != nullptr ? root->file_ : ACollectedStr::Empty();
}

int32_t AToken::GetRootLine() const {
    const AToken* root = Root();
    return root != nullptr ? root->line_ : -1;
}

std::string AToken::GetLocationText() const {
    return StringPrintf("%s ( %i )", file_.GetString(), line_);
}
