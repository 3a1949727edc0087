#pragma once
// The deferred list of message-type getters. Every message class announces the function that
// builds its message-type record (and its prototype) in this list; Kivano's start-up runs the
// list once, before the class registry numbers the message classes of every library. A getter
// builds its record on its first call from any caller, so nothing relies on the list having
// run; the list only makes sure every record exists early.

#include <vector>

class MessageType;

// Returns the message-type record of one message class, building it on its first call.
using MessageTypeGetter = MessageType* (*)();

// One entry of the list: a getter and its priority (message classes use 10).
struct MessageFactoryEntry {
    MessageTypeGetter getter = nullptr;
    int priority = 0;
};

// The list, ordered by ascending priority; equal priorities keep their registration order.
// Built on first use; entries are not owned.
std::vector<MessageFactoryEntry*>& GetMessageFactoryList();

// Stores getter and priority in the entry and inserts it after every entry of equal or lower
// priority.
void RegisterMessageFactory(MessageFactoryEntry& entry, MessageTypeGetter getter, int priority);

// Calls every getter in list order. The length is read again after each call, so entries that
// a getter adds are run too.
void RunMessageFactories(const std::vector<MessageFactoryEntry*>& list);
