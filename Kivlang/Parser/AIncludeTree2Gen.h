#pragma once
// The source files of a model load: every file the scanner opened, as a tree in the order of the
// include statements (the main file at the root, the virtual file of load-argument definitions
// as its first child), and the list of distinct file names in the order they were first opened.
// A file's position in that list is its file index in locations.
//
// The include stack of the scanner lives here too: opening a file pushes it (refused when the
// file is already on the stack, which would be an include loop), and leaving it returns the
// scanner to the place right after the include statement in the parent.
//
// The tree outlives the parse: the user interface reads it while the worker may rebuild it, so
// every operation holds the tree's recursive mutex, and a reader that walks the items holds it
// too (Lock). Items are shared, so a reader keeps the items it holds alive.

#include "core/ACollectedStr.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ScannerPosition;
class AIncludeTree2Gen;

// One opened source file.
class AIncludeTreeItem2Gen {
public:
    AIncludeTreeItem2Gen(AIncludeTree2Gen* tree, const ACollectedStr& fileName,
                         std::shared_ptr<const std::string> text, int32_t includeLine,
                         std::optional<size_t> resumeOffset, bool isVirtual, int32_t fileIndex,
                         const std::shared_ptr<AIncludeTreeItem2Gen>& parent);

    AIncludeTree2Gen* GetTree() const { return tree_; }
    const ACollectedStr& GetFileName() const { return fileName_; }
    const std::shared_ptr<const std::string>& GetText() const { return text_; }
    // The parent's line when the file was opened (the line of the include statement); 0 for
    // the root.
    int32_t GetIncludeLine() const { return includeLine_; }
    // Where the parent's scan goes on after this file; none for the root.
    const std::optional<size_t>& GetResumeOffset() const { return resumeOffset_; }
    bool IsVirtual() const { return isVirtual_; }
    // The position of the name in the tree's file list; -1 when the name had been opened before
    // (and for the virtual file, which is never listed).
    int32_t GetFileIndex() const { return fileIndex_; }
    std::shared_ptr<AIncludeTreeItem2Gen> GetParent() const { return parent_.lock(); }
    // The files opened from this one, in order. Read it under the tree's lock.
    const std::vector<std::shared_ptr<AIncludeTreeItem2Gen>>& GetChildren() const { return children_; }

private:
    friend class AIncludeTree2Gen;

    AIncludeTree2Gen* tree_;
    ACollectedStr fileName_;
    std::shared_ptr<const std::string> text_;
    int32_t includeLine_;
    std::optional<size_t> resumeOffset_;
    bool isVirtual_;
    int32_t fileIndex_;
    std::weak_ptr<AIncludeTreeItem2Gen> parent_;
    std::vector<std::shared_ptr<AIncludeTreeItem2Gen>> children_;
};

class AIncludeTree2Gen {
public:
    // Pushes the file onto the include stack and places the scanner at its start (line 1).
    // False, and nothing changed, when the name (byte for byte) is the current file's or one of
    // its ancestors'.
    bool AddFile(const ACollectedStr& name, std::shared_ptr<const std::string> text, bool isVirtual,
                 ScannerPosition& scanner);
    // Pops back to the parent and places the scanner right after the include statement there.
    // At the root the scanner is left without text and the answer is false.
    bool LeaveFile(ScannerPosition& scanner);

    // The file index of the name; -1 when it is not in the list.
    int32_t GetFileIndex(const ACollectedStr& name) const;
    // The distinct file names, in the order they were first opened.
    std::vector<ACollectedStr> GetFileNames() const;
    // The text read for the name (the first opening of it); none when it was not opened.
    std::shared_ptr<const std::string> GetFileText(const ACollectedStr& name) const;
    std::shared_ptr<AIncludeTreeItem2Gen> GetRoot() const;
    std::shared_ptr<AIncludeTreeItem2Gen> GetCurrent() const;
    // Empties the tree: no root, no current item, no file names.
    void Clear();
    // Lets go of the texts of the files read from disk once the model text is parsed: tokens keep
    // their own texts, files and lines, so only the text of the virtual file (the load's
    // definitions, which the file view shows) is kept. Names, indices and the include structure
    // stay as they were; GetFileText answers none for a released text.
    void ReleaseFileTexts();

    // Held by readers that walk the items.
    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }

private:
    mutable std::recursive_mutex mutex_;
    std::vector<ACollectedStr> files_;
    std::unordered_map<ACollectedStr, int32_t> fileIndices_;
    std::shared_ptr<AIncludeTreeItem2Gen> root_;
    std::shared_ptr<AIncludeTreeItem2Gen> current_;
};
