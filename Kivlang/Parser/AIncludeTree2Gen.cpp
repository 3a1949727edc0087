/*
 * Keeps the scanner's include stack and the record of opened files in one structure: AddFile hangs
 * a new item under current_ and points the scanner at its text, and LeaveFile moves current_ back
 * up while the items stay in the tree. Parents own their children and a child refers to its parent
 * weakly, so root_ keeps the tree alive. files_ and fileIndices_ change together, since an index
 * is a position in files_.
 */
#include "Kivlang/Parser/AIncludeTree2Gen.h"

#include "Kivlang/Parser/AParser.h"

#include <boost/numeric/conversion/cast.hpp>

AIncludeTreeItem2Gen::AIncludeTreeItem2Gen(AIncludeTree2Gen* tree, const ACollectedStr& fileName,
                                           std::shared_ptr<const std::string> text, int32_t includeLine,
                                           std::optional<size_t> resumeOffset, bool isVirtual,
                                           int32_t fileIndex,
                                           const std::shared_ptr<AIncludeTreeItem2Gen>& parent)
    : tree_(tree), fileName_(fileName), text_(std::move(text)), includeLine_(includeLine),
      resumeOffset_(resumeOffset), isVirtual_(isVirtual), fileIndex_(fileIndex), parent_(parent) {}

bool AIncludeTree2Gen::AddFile(const ACollectedStr& name, std::shared_ptr<const std::string> text,
                               bool isVirtual, ScannerPosition& scanner) {
    const auto lock = Lock();
    // The search covers the open chain alone, so including one file twice side by side is
    // accepted. It runs before the first change, because false promises an untouched tree.
    for (std::shared_ptr<AIncludeTreeItem2Gen> item = current_; item; item = item->GetParent())
        if (item->fileName_.GetView() == name.GetView())
            return false;

    const auto found = fileIndices_.find(name);
    const bool known = found != fileIndices_.end();
    // The index is the length of files_ before the name is appended: with two names listed, a new
    // one gets 2. numeric_cast throws on overflow instead of wrapping, while the tree is still
    // unchanged.
    const int32_t fileIndex = known || isVirtual ? -1 : boost::numeric_cast<int32_t>(files_.size());

    std::shared_ptr<AIncludeTreeItem2Gen> item;
    if (current_) {
        // The scanner still stands in the parent here. Its line and offset are saved now because
        // scanner.Set below overwrites them.
        item = std::make_shared<AIncludeTreeItem2Gen>(this, name, std::move(text), scanner.line,
                                                      scanner.Offset(), isVirtual, fileIndex, current_);
        current_->children_.push_back(item);
    } else {
        item = std::make_shared<AIncludeTreeItem2Gen>(this, name, std::move(text), 0, std::nullopt, isVirtual,
                                                      fileIndex, nullptr);
        root_ = item;
    }
    current_ = item;
    if (!known && !isVirtual) {
        fileIndices_.emplace(name, fileIndex);
        files_.push_back(name);
    }
    scanner.Set(item->text_, 0, 1, name);
    return true;
}

bool AIncludeTree2Gen::LeaveFile(ScannerPosition& scanner) {
    const auto lock = Lock();
    const std::shared_ptr<AIncludeTreeItem2Gen> parent = current_ ? current_->GetParent() : nullptr;
    // At the root current_ stays where it is, so a file added later would become another child of
    // the root.
    if (!parent) {
        scanner.Clear();
        return false;
    }
    // Reads the return position from the item being left, so it has to come before current_ moves
    // to the parent.
    scanner.Set(parent->text_, current_->resumeOffset_.value_or(0), current_->includeLine_,
                parent->fileName_);
    current_ = parent;
    return true;
}

int32_t AIncludeTree2Gen::GetFileIndex(const ACollectedStr& name) const {
    const auto lock = Lock();
    const auto found = fileIndices_.find(name);
    return found != fileIndices_.end() ? found->second : -1;
}

std::vector<ACollectedStr> AIncludeTree2Gen::GetFileNames() const {
    const auto lock = Lock();
    return files_;
}

std::shared_ptr<const std::string> AIncludeTree2Gen::GetFileText(const ACollectedStr& name) const {
    const auto lock = Lock();
    std::vector<std::shared_ptr<AIncludeTreeItem2Gen>> pending;
    if (root_)
        pending.push_back(root_);
    while (!pending.empty()) {
        const std::shared_ptr<AIncludeTreeItem2Gen> item = pending.back();
        pending.pop_back();
        // A reopened name has index -1, so the match is the opening that put the name in the list.
        if (item->fileName_ == name && !item->isVirtual_ && item->fileIndex_ >= 0)
            return item->text_;
        // Pushed in reverse so that the first child is popped first.
        pending.insert(pending.end(), item->children_.rbegin(), item->children_.rend());
    }
    return nullptr;
}

std::shared_ptr<AIncludeTreeItem2Gen> AIncludeTree2Gen::GetRoot() const {
    const auto lock = Lock();
    return root_;
}

std::shared_ptr<AIncludeTreeItem2Gen> AIncludeTree2Gen::GetCurrent() const {
    const auto lock = Lock();
    return current_;
}

void AIncludeTree2Gen::Clear() {
    const auto lock = Lock();
    root_.reset();
    current_.reset();
    files_.clear();
    fileIndices_.clear();
}

void AIncludeTree2Gen::ReleaseFileTexts() {
    const auto lock = Lock();
    std::vector<AIncludeTreeItem2Gen*> pending;
    if (root_)
        pending.push_back(root_.get());
    while (!pending.empty()) {
        AIncludeTreeItem2Gen* item = pending.back();
        pending.pop_back();
        // This drops the item's share of the text; a reader that copied the pointer still keeps
        // it.
        if (!item->isVirtual_)
            item->text_.reset();
        for (const auto& child : item->children_)
            pending.push_back(child.get());
    }
}
