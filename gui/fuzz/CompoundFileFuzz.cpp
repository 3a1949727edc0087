// A libFuzzer target for the reader of the desktop's settings and project files (".kivproj",
// compound files): every input is written as a file and read as the settings storage reads it,
// with the factory tracking number that start-up reads, and every stream is read as a property
// set as the settings store reads a key's values. What was read must survive a write: a property
// set serialised and parsed again is the same set, and a tree written as a compound file reads
// back as the same tree. Reports of a damaged file are the expected outcome of most inputs; a
// crash, a hang, a leak, a sanitizer report or a broken promise (abort) is a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run:
//   compound_file_fuzz -max_total_time=60 -max_len=65536 gui/fuzz/corpus/compound_file

#include "gui/fuzz/FuzzFolder.h"
#include "gui/shell/CompoundFile.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/SettingsPropertySet.h"

#include "core/LogSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
}

// The tree as text: names, kinds and stream sizes, children in name order (the format keeps
// its own order of the names).
std::string Describe(const CompoundNode& node, int depth = 0) {
    std::string text = std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.GetName() +
                       (node.IsStorage() ? "/" : " " + std::to_string(node.Data().size())) + "\n";
    std::vector<std::string> children;
    for (const auto& child : node.Children())
        children.push_back(Describe(*child, depth + 1));
    std::sort(children.begin(), children.end());
    for (const std::string& child : children)
        text += child;
    return text;
}

bool SameStreams(const CompoundNode& a, const CompoundNode& b) {
    if (a.Data() != b.Data() || a.Children().size() != b.Children().size())
        return false;
    for (const auto& child : a.Children()) {
        const CompoundNode* other = b.Find(child->GetName());
        if (other == nullptr || !SameStreams(*child, *other))
            return false;
    }
    return true;
}

// Each stream read as a property set; a set that parses serialises into bytes that parse as the
// same set.
void ReadPropertySets(const CompoundNode& node) {
    for (const auto& child : node.Children()) {
        if (child->IsStorage()) {
            ReadPropertySets(*child);
            continue;
        }
        std::string error;
        const auto set = SettingsPropertySet::Parse(child->Data(), error);
        if (!set)
            continue;
        const std::string bytes = set->Serialize();
        const auto again = SettingsPropertySet::Parse(bytes, error);
        if (!again)
            Fail("a serialised property set does not parse: " + error);
        if (again->Serialize() != bytes)
            Fail("a property set parsed back serialises differently");
    }
}

// Whether a name can be kept by the format: 1 to 31 characters, none of "/\:!".
bool WritableNames(const CompoundNode& node) {
    for (const auto& child : node.Children()) {
        const std::string& name = child->GetName();
        if (name.empty() || name.size() > kCompoundNameLimit ||
            name.find_first_of("/\\:!") != std::string::npos || !WritableNames(*child))
            return false;
        if (node.Find(name) != child.get())
            return false; // two names that the format takes for one
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        LogSystem::Instance().Configure("");
        return true;
    }();
    (void)quiet;
    const std::string path = guifuzz::WriteInput("settings.kivproj", data, size);
    (void)ReadFactoryTrackingNumber(path);
    std::string error;
    const auto root = ReadCompoundFile(path, error);
    if (root == nullptr) {
        if (error.empty())
            Fail("a file that was not read has no reason");
        return 0;
    }
    ReadPropertySets(*root);
    if (!WritableNames(*root))
        return 0;
    const std::string copy = (guifuzz::Folder() / "copy.kivproj").string();
    if (!WriteCompoundFile(*root, copy, error))
        Fail("a file that was read cannot be written: " + error);
    const auto again = ReadCompoundFile(copy, error);
    if (again == nullptr)
        Fail("a file written from what was read cannot be read: " + error);
    if (Describe(*again) != Describe(*root) || !SameStreams(*root, *again))
        Fail("a file written from what was read reads back differently:\n" + Describe(*root) + "---\n" +
             Describe(*again));
    return 0;
}
