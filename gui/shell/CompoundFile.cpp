/*
 * Moves a compound file between disk and a tree of CompoundNode objects by means of libgsf.
 * Reading opens the file, then ReadChildren descends through the storages and copies each stream
 * into its node; writing mirrors this with WriteChildren, into a temporary file that is renamed at
 * the end. Both recursions stop at the first failure and pass its reason up through `error`. Every
 * libgsf object obtained here is released on each way out.
 */
#include "gui/shell/CompoundFile.h"

#include "core/LogTarget.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper is undefined for negative values, so bytes above 127 in UTF-8 names must
               // pass through unsigned char.
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// libgsf's own complaints about a damaged file go to the log; the reader reports the damage
// itself.
void LogGsfMessage(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    LogTargets::System.Debug.Log(std::string(domain != nullptr ? domain : "libgsf") + ": " +
                                 (message != nullptr ? message : "") + "\n");
}

void InitGsf() {
    // The static's initializer runs once, even when several threads arrive together, so libgsf is
    // set up a single time per process.
    static const bool done = [] {
        gsf_init();
        const auto levels =
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, static_cast<GLogLevelFlags>(levels & ~G_LOG_FLAG_FATAL), LogGsfMessage,
                              nullptr);
        return true;
    }();
    (void)done;
}

// Takes ownership of the error and frees it after copying its text; the fallback serves when
// libgsf gave no error or no message.
std::string TakeError(GError* error, const char* fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
    if (error != nullptr)
        g_error_free(error);
    return text;
}

// Fills `to` depth first. On failure the nodes added so far remain in it, so the caller must
// discard the tree.
bool ReadChildren(GsfInfile* from, CompoundNode& to, std::string& error) {
    const int count = gsf_infile_num_children(from);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(from, i);
        GsfInput* child = gsf_infile_child_by_index(from, i);
        if (child == nullptr || name == nullptr) {
            error = "an element of the file cannot be read";
            if (child != nullptr)
                g_object_unref(child);
            return false;
        }
        // Streams of a compound file are GsfInfile objects too, so the type alone does not decide:
        // libgsf gives a child count of -1 for a stream and 0 or more for a storage, which keeps
        // an empty storage a storage.
        const bool storage = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
        CompoundNode* node = to.Add(name, storage);
        bool ok = true;
        if (storage) {
            ok = ReadChildren(GSF_INFILE(child), *node, error);
        } else {
            const gsf_off_t size = gsf_input_size(child);
            node->Data().resize(static_cast<std::size_t>(size));
            // An empty stream skips the read, so a null result here means that the bytes could not
            // be delivered.
            if (size > 0 && gsf_input_read(child, static_cast<std::size_t>(size),
                                           reinterpret_cast<guint8*>(node->Data().data())) == nullptr) {
                error = "the stream \"" + std::string(name) + "\" is cut short";
                ok = false;
            }
        }
        g_object_unref(child);
        if (!ok)
            return false;
    }
    return true;
}

bool WriteChildren(GsfOutfile* to, const CompoundNode& from, std::string& error) {
    for (const auto& child : from.Children()) {
        GsfOutput* out = gsf_outfile_new_child(to, child->GetName().c_str(), child->IsStorage());
        if (out == nullptr) {
            error = "the element \"" + child->GetName() + "\" cannot be written";
            return false;
        }
        bool ok = true;
        // An empty stream needs no write; creating and closing its element is enough to keep it in
        // the file.
        if (child->IsStorage())
            ok = WriteChildren(GSF_OUTFILE(out), *child, error);
        else if (!child->Data().empty() &&
                 !gsf_output_write(out, child->Data().size(),
                                   reinterpret_cast<const guint8*>(child->Data().data()))) {
            error = "the stream \"" + child->GetName() + "\" cannot be written";
            ok = false;
        }
        // The child is closed even after a failed write, but a close error is reported only when
        // nothing failed before, so the first reason survives.
        if (!gsf_output_close(out) && ok) {
            error = "the element \"" + child->GetName() + "\" cannot be written";
            ok = false;
        }
        g_object_unref(out);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// Searches the direct children only. The node found still belongs to this one, and removing it
// makes the pointer invalid.
CompoundNode* CompoundNode::Find(std::string_view name) const {
    for (const auto& child : m_children)
        if (SameName(child->m_name, name))
            return child.get();
    return nullptr;
}

// The returned pointer stays good while further children are added, because the vector moves the
// owning pointers and not the nodes.
CompoundNode* CompoundNode::Add(std::string name, bool storage) {
    m_children.push_back(std::make_unique<CompoundNode>(std::move(name), storage));
    return m_children.back().get();
}

// The copy goes to the end of the children, so replacing a node can change their order.
void CompoundNode::Put(const CompoundNode& node) {
    Remove(node.m_name);
    m_children.push_back(node.Clone());
}

bool CompoundNode::Remove(std::string_view name) {
    const auto found = std::find_if(m_children.begin(), m_children.end(),
                                    [&](const auto& child) { return SameName(child->m_name, name); });
    if (found == m_children.end())
        return false;
    m_children.erase(found);
    return true;
}

// Copies the whole subtree, so later changes to either tree do not reach the other.
std::unique_ptr<CompoundNode> CompoundNode::Clone() const {
    auto copy = std::make_unique<CompoundNode>(m_name, m_storage);
    copy->m_data = m_data;
    for (const auto& child : m_children)
        copy->m_children.push_back(child->Clone());
    return copy;
}

std::unique_ptr<CompoundNode> ReadCompoundFile(const std::string& path, std::string& error) {
    InitGsf();
    GError* gerror = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &gerror);
    if (input == nullptr) {
        error = TakeError(gerror, "the file cannot be opened");
        return nullptr;
    }
    GsfInfile* infile = gsf_infile_msole_new(input, &gerror);
    // The infile holds its own reference to the input, so this one is dropped whether or not the
    // open succeeded.
    g_object_unref(input);
    if (infile == nullptr) {
        error = TakeError(gerror, "the file is not a compound file");
        return nullptr;
    }
    auto root = std::make_unique<CompoundNode>("Root Entry", true);
    const bool ok = ReadChildren(infile, *root, error);
    g_object_unref(infile);
    return ok ? std::move(root) : nullptr;
}

bool WriteCompoundFile(const CompoundNode& root, const std::string& path, std::string& error,
                       int* errorNumber) {
    InitGsf();
    int ignored = 0;
    int& number = errorNumber != nullptr ? *errorNumber : ignored;
    // Cleared first, so that failures reported by libgsf leave 0; only mkstemp and rename set it.
    number = 0;
    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    // A bare file name has no parent path, and its temporary file then belongs in the current
    // folder.
    if (folder.empty())
        folder = ".";
    // The same folder means the same file system, which rename needs to replace the target in one
    // step. For "/a/b.x" the pattern is "/a/.b.x.XXXXXX", and mkstemp overwrites the six X's in
    // place.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        number = errno;
        error = "no temporary file can be made beside it: " + std::string(std::strerror(errno));
        return false;
    }
    // mkstemp has created the file and so reserved the name; libgsf opens it again by path.
    close(descriptor);
    GError* gerror = nullptr;
    GsfOutput* output = gsf_output_stdio_new(temporary.c_str(), &gerror);
    if (output == nullptr) {
        error = TakeError(gerror, "the temporary file cannot be written");
        std::remove(temporary.c_str());
        return false;
    }
    GsfOutfile* outfile = gsf_outfile_msole_new(output);
    bool ok = WriteChildren(outfile, root, error);
    // Closing the root writes the directory and allocation tables, so the file is not complete
    // before this succeeds.
    if (!gsf_output_close(GSF_OUTPUT(outfile)) && ok) {
        error = "the compound file cannot be completed";
        ok = false;
    }
    g_object_unref(outfile);
    // Closing the compound file closes the file under it as well.
    if (!gsf_output_is_closed(output) && !gsf_output_close(output) && ok) {
        error = "the temporary file cannot be written";
        ok = false;
    }
    g_object_unref(output);
    // The target is touched only here, after every write and close has succeeded.
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        number = errno;
        error = "the file cannot be replaced: " + std::string(std::strerror(errno));
        ok = false;
    }
    // After a failure the temporary file is removed, and the target keeps its old content.
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}
