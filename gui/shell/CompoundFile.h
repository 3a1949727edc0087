#pragma once
// A compound file (the published OLE2 compound-file format of the desktop's settings and
// project files) held as a tree in memory: storages with named children and streams with their
// bytes. A file is read whole and written whole; writing goes to a temporary file beside the
// target, which then replaces the target, so an interrupted write leaves the last good file.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CompoundNode {
public:
    CompoundNode(std::string name, bool storage) : m_name(std::move(name)), m_storage(storage) {}

    const std::string& GetName() const { return m_name; } // UTF-8
    bool IsStorage() const { return m_storage; }
    std::string& Data() { return m_data; }
    const std::string& Data() const { return m_data; }
    const std::vector<std::unique_ptr<CompoundNode>>& Children() const { return m_children; }

    // The child of that name, compared without regard to letter case as the format does; null
    // when there is none.
    CompoundNode* Find(std::string_view name) const;
    // Adds a child; the caller has made sure no child has that name.
    CompoundNode* Add(std::string name, bool storage);
    // Adds the copy of a node, replacing a child of the same name.
    void Put(const CompoundNode& node);
    bool Remove(std::string_view name);
    std::unique_ptr<CompoundNode> Clone() const;

private:
    std::string m_name;
    bool m_storage;
    std::string m_data;
    std::vector<std::unique_ptr<CompoundNode>> m_children;
};

// The longest element name of the format, in UTF-16 code units.
inline constexpr std::size_t kCompoundNameLimit = 31;

// The tree of the file, or null with the reason in `error` when it cannot be read as a compound
// file.
std::unique_ptr<CompoundNode> ReadCompoundFile(const std::string& path, std::string& error);
// Writes the tree to a temporary file in the target's folder and renames it over the target.
// False with the reason in `error` (and the system's error number in `errorNumber`, 0 when the
// system reported none); the target is then as it was.
bool WriteCompoundFile(const CompoundNode& root, const std::string& path, std::string& error,
                       int* errorNumber = nullptr);
