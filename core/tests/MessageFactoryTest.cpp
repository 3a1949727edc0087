/*
 * Registers message factories and checks the order in which they run. Each getter appends its
 * letter to a shared string, which then shows the sequence of calls.
 */
#include "core/MessageFactory.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string g_calls;
// Lives at file scope because the list keeps its address after the registering getter returns.
MessageFactoryEntry g_late;

MessageType* GetterA() {
    g_calls += "A";
    return nullptr;
}
MessageType* GetterB() {
    g_calls += "B";
    return nullptr;
}
MessageType* GetterC() {
    g_calls += "C";
    return nullptr;
}
MessageType* GetterLate() {
    g_calls += "L";
    return nullptr;
}
// A getter that registers another entry while the list runs.
MessageType* GetterThatRegisters() {
    g_calls += "R";
    RegisterMessageFactory(g_late, &GetterLate, 20);
    return nullptr;
}

} // namespace

TEST(MessageFactory, RunsByPriorityThenRegistrationOrderAndRunsLateEntries) {
    std::vector<MessageFactoryEntry*>& list = GetMessageFactoryList();
    const std::vector<MessageFactoryEntry*> before = list;
    list.clear();

    MessageFactoryEntry a, b, c, r;
    RegisterMessageFactory(a, &GetterA, 10);
    RegisterMessageFactory(b, &GetterB, 5);
    RegisterMessageFactory(c, &GetterC, 10);
    RegisterMessageFactory(r, &GetterThatRegisters, 10);
    EXPECT_EQ(b.getter, &GetterB);
    EXPECT_EQ(b.priority, 5);
    // Priority 5 puts b first; a, c and r tie at 10 and keep their registration order.
    EXPECT_EQ(list, (std::vector<MessageFactoryEntry*>{&b, &a, &c, &r}));

    g_calls.clear();
    RunMessageFactories(list);
    EXPECT_EQ(g_calls, "BACRL") << "an entry added by a getter runs in the same pass";

    // The list still points at the local entries, so it must be restored before they go.
    list = before;
}
