// The update bus: who hears a hint sent from a window or to everyone, with groups of several
// members, windows in two groups, groups under further keys and groups that end.

#include "gui/kit/UpdateManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Windows are identities: the addresses of these.
struct Window {
    // Read only where a case names its listeners after their windows; the bus itself is given the
    // address.
    std::string name;
};

// What every member heard, in order: "<member>:<hint>".
struct Journal {
    std::vector<std::string> heard;
    // The callback keeps a pointer to this journal, so the journal must outlive every group that
    // holds it. The member's name is copied.
    UpdateCallback Listener(const std::string& member) {
        return [this, member](const void* sender, std::int64_t hint, void*) {
            // Listeners get a null sender even when the hint was sent from a window, as with
            // Notify(&a, ...) below.
            EXPECT_EQ(sender, nullptr);
            heard.push_back(member + ":" + std::to_string(hint));
        };
    }
};

struct DeliveryCase {
    const char* name;
    // Groups are locals of this function, so they have ended by the time the journal is compared.
    std::function<void(UpdateManagerImpl&, Journal&)> run;
    std::vector<std::string> expected;
    // Groups of NotifyAll come in an order of identity, which carries no meaning.
    bool anyGroupOrder = false;
};

TEST(UpdateManagerTest, WhoHearsWhat) {
    Window a{"a"}, b{"b"}, c{"c"}, d{"d"}, e{"e"};
    const std::vector<DeliveryCase> cases = {
        {"a window in two groups reaches the others of both, never itself",
         [&](UpdateManagerImpl& bus, Journal& journal) {
             UpdateController first(bus), second(bus);
             first.AddListener(&a, journal.Listener("first.a"));
             first.AddListener(&b, journal.Listener("first.b"));
             second.AddListener(&c, journal.Listener("second.c"));
             // The same window joins the second group after the first. Notify goes through a
             // window's registrations from the newest back, so c of this group hears before b of
             // the first.
             second.AddListener(&a, journal.Listener("second.a"));
             bus.Notify(&a, 106, nullptr);
         },
         // The newest registration of a is second's.
         {"second.c:106", "first.b:106"}},
        {"a group of five windows hears NotifyAll once per member",
         [&](UpdateManagerImpl& bus, Journal& journal) {
             UpdateController group(bus);
             // Members hear a hint in the order in which they were added.
             for (Window* window : {&a, &b, &c, &d, &e})
                 group.AddListener(window, journal.Listener(window->name));
             bus.NotifyAll(400, nullptr);
         },
         {"a:400", "b:400", "c:400", "d:400", "e:400"}},
        {"an ended group hears nothing; another group under the same keys still does",
         [&](UpdateManagerImpl& bus, Journal& journal) {
             UpdateController kept(bus);
             kept.AddListener(&a, journal.Listener("kept.a"));
             kept.AddListener(&b, journal.Listener("kept.b"));
             {
                 // The inner scope ends this group before anything is sent. Its registration under
                 // a has to go without taking that of the other group along.
                 UpdateController ended(bus);
                 ended.AddListener(&a, journal.Listener("ended.a"));
                 ended.AddListener(&c, journal.Listener("ended.c"));
             }
             bus.Notify(&a, 202, nullptr);
             bus.NotifyAll(0, nullptr);
         },
         {"kept.b:202", "kept.a:0", "kept.b:0"}},
        {"a group under a further key hears hints sent from that key",
         [&](UpdateManagerImpl& bus, Journal& journal) {
             UpdateController group(bus);
             // The key is not a member, so nobody is left out as the sender and both listeners
             // hear the hint.
             group.RegisterUnder(&e);
             group.AddListener(&a, journal.Listener("a"));
             group.AddListener(&b, journal.Listener("b"));
             bus.Notify(&e, 106, nullptr);
         },
         {"a:106", "b:106"}},
        {"a pair registered twice counts twice for Notify, once for NotifyAll",
         [&](UpdateManagerImpl& bus, Journal& journal) {
             UpdateController group(bus);
             group.AddListener(&a, journal.Listener("a"));
             group.AddListener(&b, journal.Listener("b"));
             // The group is now registered under a twice. Notify goes by registrations, so b hears
             // the hint twice and a, the sender, not at all; NotifyAll goes by groups and reaches
             // each member once.
             group.RegisterUnder(&a);
             bus.Notify(&a, 1, nullptr);
             bus.NotifyAll(2, nullptr);
         },
         {"b:1", "b:1", "a:2", "b:2"}},
        {"a group made by a callback during NotifyAll does not hear that call",
         [&](UpdateManagerImpl& bus, Journal& journal) {
             UpdateController group(bus);
             std::unique_ptr<UpdateController> late;
             group.AddListener(&a, [&](const void*, std::int64_t hint, void*) {
                 journal.heard.push_back("a:" + std::to_string(hint));
                 // Makes the group on the first call only. It is held outside the callback so that
                 // it is still there to hear 401.
                 if (!late) {
                     late = std::make_unique<UpdateController>(bus);
                     late->AddListener(&b, journal.Listener("late.b"));
                 }
             });
             bus.NotifyAll(400, nullptr);
             bus.NotifyAll(401, nullptr);
         },
         {"a:400", "a:401", "late.b:401"},
         true},
        {"a sender outside every group reaches nobody",
         [&](UpdateManagerImpl& bus, Journal& journal) {
             UpdateController group(bus);
             group.AddListener(&a, journal.Listener("a"));
             // Nothing is registered under d, so the hint is dropped without an error.
             bus.Notify(&d, 106, nullptr);
         },
         {}},
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has a bus and a journal of its own, so no registration or entry carries over;
        // only the windows are shared.
        UpdateManagerImpl bus;
        Journal journal;
        c.run(bus, journal);
        std::vector<std::string> heard = journal.heard;
        std::vector<std::string> expected = c.expected;
        if (c.anyGroupOrder) {
            // The first entry keeps its place, since 400 can reach only a. The two entries for 401
            // may come in either order and are sorted on both sides.
            std::sort(heard.begin() + 1, heard.end());
            std::sort(expected.begin() + 1, expected.end());
        }
        EXPECT_EQ(heard, expected);
        // Each group takes its registrations with it when it ends, including those under further
        // keys and those made during a call.
        EXPECT_EQ(bus.GetRegistrationCount(), 0u);
    }
}

TEST(UpdateManagerTest, ControllerNotifySkipsOneMemberAndTellsWhetherAnyHeard) {
    UpdateManagerImpl bus;
    Journal journal;
    Window a{"a"}, b{"b"};
    UpdateController group(bus);
    // The result tells whether a member was called: an empty group gives false, and so does one
    // whose only member is the one left out.
    EXPECT_FALSE(group.Notify(nullptr, 0, nullptr));
    group.AddListener(&a, journal.Listener("a"));
    EXPECT_FALSE(group.Notify(&a, 0, nullptr));
    group.AddListener(&b, journal.Listener("b"));
    EXPECT_TRUE(group.Notify(&a, 0, nullptr));
    // Only the last call reached anybody; the two that returned false left no entry.
    EXPECT_EQ(journal.heard, (std::vector<std::string>{"b:0"}));
}

TEST(UpdateManagerTest, ObjectTravelsWithTheHintToBoundMethods) {
    struct Tree {
        std::vector<std::pair<std::int64_t, void*>> updates;
        void OnUpdate(const void*, std::int64_t hint, void* object) { updates.emplace_back(hint, object); }
    };
    UpdateManagerImpl bus;
    Tree tree;
    int arguments = 0;
    UpdateController group(bus);
    // The object's address serves as the window's identity and as the target of the method, so the
    // tree must outlive its registration.
    group.AddListener(&tree, &Tree::OnUpdate);
    // The pointer is passed on as it is: the method must get the same address, not a copy of what
    // it points to.
    bus.NotifyAll(HintWorkerNotify, &arguments);
    ASSERT_EQ(tree.updates.size(), 1u);
    EXPECT_EQ(tree.updates[0].first, 400);
    EXPECT_EQ(tree.updates[0].second, &arguments);
}

TEST(UpdateManagerTest, IdleFunctionRemovesItsCallbackWhenReplaced) {
    std::vector<std::int64_t> removed;
    auto remove = [&removed](std::int64_t id) { removed.push_back(id); };
    auto idle = std::make_unique<OnIdleFunction>(7, remove);
    EXPECT_TRUE(removed.empty());
    // The new object is made before the old one is destroyed. Making 8 removes nothing; the
    // assignment then destroys 7, which reports its own id.
    idle = std::make_unique<OnIdleFunction>(8, remove);
    EXPECT_EQ(removed, (std::vector<std::int64_t>{7}));
    // Destroying the last one without a successor removes its callback as well, and 7 is not
    // reported again.
    idle.reset();
    EXPECT_EQ(removed, (std::vector<std::int64_t>{7, 8}));
}

} // namespace
