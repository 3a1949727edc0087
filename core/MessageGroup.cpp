/*
 * Keeps the tree of message groups and turns a message type into identifier text and back. A group
 * enters the tree in its constructor, under its parent or in the shared top-level list, so a
 * parent must exist before its children. Writing an identifier recurses up to the root and prints
 * the names on the way back. The search runs from the root down, matching one name per level, and
 * compares the code last.
 */
#include "core/MessageGroup.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace {

// Never destroyed: groups that are statics themselves leave the list while the process ends,
// whatever the order in which the statics go.
std::vector<MessageGroup*>& TopLevelList() {
    static auto* list = new std::vector<MessageGroup*>();
    return *list;
}

} // namespace

bool MessageType::Bind(MessageGroup* group, int code) {
    if (group_ != nullptr)
        return group_ == group;
    if (code_ != 0)
        return code_ == code;
    group_ = group;
    code_ = code;
    return true;
}

void MessageType::WriteId(std::ostream& out, char separator) const {
    if (group_ != nullptr)
        group_->WritePath(out, separator);
    out << code_;
}

std::string MessageType::GetId(char separator) const {
    std::ostringstream out;
    WriteId(out, separator);
    return out.str();
}

MessageGroup::MessageGroup(const char* name, MessageGroup* parent, const char* title)
    : parent_(parent), name_(name != nullptr ? name : ""), title_(title != nullptr ? title : "") {
    if (parent != nullptr)
        parent->subgroups_.push_back(this);
    else
        TopLevelList().push_back(this);
}

MessageGroup::~MessageGroup() {
    auto& list = TopLevelList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

MessageType* MessageGroup::AddType(MessageType* type) {
    for (MessageType* listed : types_) {
        if (listed == type)
            return type;
        if (listed->GetCode() == type->GetCode())
            break;
    }
    types_.push_back(type);
    return type;
}

void MessageGroup::WritePath(std::ostream& out, char separator) const {
    if (parent_ != nullptr) {
        // Ancestors are joined with '.' whatever the caller asked for, so the separator '/' gives
        // OBJ.MCH/KIN for a group three levels deep.
        parent_->WritePath(out, '.');
        out << separator;
    }
    out << name_;
}

std::string MessageGroup::GetPath() const {
    const MessageGroup* top = this;
    while (top->parent_ != nullptr)
        top = top->parent_;
    return top->name_;
}

const std::vector<MessageGroup*>& MessageGroup::TopLevelGroups() {
    return TopLevelList();
}

// For OBJ.MCH.KIN3 the loop descends through OBJ, MCH and KIN, then 3 is compared with the codes
// listed in KIN.
MessageType* FindMessageTypeById(std::string_view id, MessageGroup* group) {
    size_t pos = 0;
    while (pos < id.size() && !std::isdigit(static_cast<unsigned char>(id[pos]))) {
        while (pos < id.size() && id[pos] == '.')
            ++pos;
        const std::vector<MessageGroup*>& candidates =
            group != nullptr ? group->GetSubgroups() : MessageGroup::TopLevelGroups();
        MessageGroup* found = nullptr;
        for (MessageGroup* candidate : candidates) {
            const std::string_view name = candidate->GetName();
            // An empty name would match at any position without advancing pos, so it is passed
            // over.
            if (!name.empty() && id.substr(pos, name.size()) == name) {
                found = candidate;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        group = found;
        pos += std::strlen(found->GetName());
    }
    // A path without a code, such as OBJ.MCH, or a bare code without a starting group names no
    // message type.
    if (pos >= id.size() || group == nullptr)
        return nullptr;
    long code = 0;
    // The bound keeps code at or below 9999999999, which a 64-bit long holds, however many digits
    // follow.
    for (; pos < id.size() && std::isdigit(static_cast<unsigned char>(id[pos])) && code < 1000000000; ++pos)
        code = code * 10 + (id[pos] - '0');
    for (MessageType* type : group->GetTypes())
        if (type->GetCode() == code)
            return type;
    return nullptr;
}
