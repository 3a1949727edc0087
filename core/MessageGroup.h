#pragma once
// The numbering of user messages: a tree of named message groups (SYS, SCN, OBJ, OBJ.MCH.KIN,
// ...) and one MessageType record per message class, bound to a group and a code. Group path
// and code make the identifier that stands in every rendered message (SCN7, OBJ.MCH.KIN3) and
// that finds the message again for its explanation page.
//
// Groups and records are built once at start-up on one thread and then only read.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace AUsrIO {
class AStdUsrMsg;
}

class MessageGroup;

// The record of one message class: its group, its code in the group and its prototype.
class MessageType {
public:
    explicit MessageType(const AUsrIO::AStdUsrMsg* prototype = nullptr) : prototype_(prototype) {}

    // Binds group and code; the first binding wins and later calls only compare.
    bool Bind(MessageGroup* group, int code);
    // Writes the group path (with `separator` between the group and its parent) and the code.
    void WriteId(std::ostream& out, char separator = '.') const;
    std::string GetId(char separator = '.') const;

    MessageGroup* GetGroup() const { return group_; }
    int GetCode() const { return code_; }
    const AUsrIO::AStdUsrMsg* GetPrototype() const { return prototype_; }
    void SetPrototype(const AUsrIO::AStdUsrMsg* prototype) { prototype_ = prototype; }

private:
    MessageGroup* group_ = nullptr;
    int code_ = 0;
    const AUsrIO::AStdUsrMsg* prototype_ = nullptr;
};

// A named group of message classes; a group without parent is a top-level group.
class MessageGroup {
public:
    // Registers the group: appended to the parent's subgroups, or to the top-level list.
    // The name and title must live as long as the group.
    MessageGroup(const char* name, MessageGroup* parent, const char* title);
    ~MessageGroup();
    MessageGroup(const MessageGroup&) = delete;
    MessageGroup& operator=(const MessageGroup&) = delete;

    // Lists the record unless it is listed already; answers the record.
    MessageType* AddType(MessageType* type);
    // The path of the group: higher levels joined by '.', `separator` before the group's own name.
    void WritePath(std::ostream& out, char separator = '.') const;
    // The name of the group's top-level ancestor.
    std::string GetPath() const;

    const char* GetName() const { return name_; }
    const char* GetTitle() const { return title_; }
    MessageGroup* GetParent() const { return parent_; }
    const std::vector<MessageGroup*>& GetSubgroups() const { return subgroups_; }
    const std::vector<MessageType*>& GetTypes() const { return types_; }

    static const std::vector<MessageGroup*>& TopLevelGroups();

private:
    std::vector<MessageGroup*> subgroups_;
    std::vector<MessageType*> types_;
    MessageGroup* parent_;
    const char* name_;
    const char* title_;
};

// Finds a message class by its identifier ("SCN7", "OBJ.MCH.KIN3"), searching from `group` or
// from the top-level groups; null when there is none.
MessageType* FindMessageTypeById(std::string_view id, MessageGroup* group = nullptr);
