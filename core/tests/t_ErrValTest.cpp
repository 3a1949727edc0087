/*
 * Pins down t_ErrVal as an error value whose identity is its shared reason, not its wording. Named
 * constants are copied, assigned, moved and thrown, and each result is compared with its constant.
 * A value without a reason counts as success, and it is also what a move leaves behind.
 */
#include "core/t_ErrVal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(t_ErrVal, SuccessValueHasNoReason) {
    const t_ErrVal plain;
    const t_ErrVal fromNull(static_cast<const char*>(nullptr));
    for (const t_ErrVal* v : {&plain, &fromNull}) {
        EXPECT_TRUE(v->IsEmpty());
        EXPECT_FALSE(v->IsError());
        EXPECT_STREQ(v->what(), "unintialized t_ErrVal");
    }
    EXPECT_TRUE(plain == fromNull);
}

TEST(t_ErrVal, CopiesShareTheReasonAndSeparateValuesDoNot) {
    const t_ErrVal constant("singular matrix");
    // Same characters but a separately built reason, so the comparison below must fail; code that
    // tests for a particular error has to compare with a copy of that constant.
    const t_ErrVal sameText(std::string("singular matrix"));
    EXPECT_STREQ(constant.what(), "singular matrix");
    EXPECT_FALSE(constant == sameText) << "equal texts built separately are different errors";

    t_ErrVal copy(constant);
    t_ErrVal assigned;
    assigned = copy;
    EXPECT_TRUE(copy == constant);
    EXPECT_TRUE(assigned == constant);
    // EXPECT_EQ on two const char pointers compares addresses, so this proves sharing, which
    // EXPECT_STREQ would not.
    EXPECT_EQ(copy.what(), constant.what()) << "copies point at the one shared text";

    assigned = assigned; // self-assignment keeps the reason
    EXPECT_TRUE(assigned == constant);

    { t_ErrVal shortLived(constant); }
    EXPECT_STREQ(constant.what(), "singular matrix") << "dropping a copy leaves the constant intact";
}

TEST(t_ErrVal, MoveHandsTheReasonOver) {
    const t_ErrVal constant("insufficient memory");
    t_ErrVal source(constant);
    t_ErrVal target(std::move(source));
    EXPECT_TRUE(target == constant);
    EXPECT_TRUE(source.IsEmpty()); // NOLINT(bugprone-use-after-move)

    t_ErrVal other(constant);
    t_ErrVal assigned;
    assigned = std::move(other);
    EXPECT_TRUE(assigned == constant);
    EXPECT_TRUE(other.IsEmpty()); // NOLINT(bugprone-use-after-move)
}

TEST(t_ErrVal, ThrownCopyKeepsIdentityAndText) {
    const t_ErrVal constant("error in solution");
    try {
        throw t_ErrVal(constant);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "error in solution");
        // Catching by base reference keeps the thrown object whole, so the cast can recover the
        // t_ErrVal and its identity.
        const auto* caught = dynamic_cast<const t_ErrVal*>(&e);
        ASSERT_NE(caught, nullptr);
        EXPECT_TRUE(*caught == constant);
    }
}
