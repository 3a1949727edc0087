// Kivano numbers every message class of the language core at start-up, before any model exists
// (Kivlang/KivanoStartup.h); so do the tests, whatever test runs first.

#include "Kivlang/KivlangMessageCatalogue.h"

#include <gtest/gtest.h>

namespace {

class MessageNumbering : public testing::Environment {
public:
    void SetUp() override {
        CreateMessageGroups();
        std::vector<MessageTypeGetter> getters;
        RegisterKivlangMessages(getters);
    }
};

testing::Environment* const kMessageNumbering = testing::AddGlobalTestEnvironment(new MessageNumbering);

} // namespace
