/*
 * Checks how settings are applied through a tree of system folders, and what the numeric style
 * base classes answer. The journal folders built here write their names into a shared list when
 * their settings hook runs, so the list shows which folders a walk reached and in which order. The
 * classes are registered during static initialization, before a test creates an object by its
 * runtime class. The remaining tests cover the default answers of a bare system folder and the
 * rule that style classes are abstract for models but can still be instantiated by the system.
 */
#include "Kivlang/KivSystemFolder.h"

#include "ClassOpsTestSupport.h"
#include "Kivlang/KivStyleNumeric.h"
#include "ObjectTreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace objtreetest;

namespace {

// A system folder whose settings hook writes its name into a journal.
class JournalFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(JournalFolder)
    JournalFolder(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : KivSystemFolder(owner, Name(name), DeclaredSpec()), m_journal(journal) {}
    void ApplySettings() override { m_journal->emplace_back(GetName().GetView()); }

private:
    // Borrowed, not owned: the list has to outlive the folder, which is why the test declares it
    // ahead of its folders.
    std::vector<std::string>* m_journal;
};

constexpr KivClassInfo kJournalFolderInfo =
    classopstest::HiddenClassInfo("JournalFolder", &KivSystemFolder::GetRuntimeClass);

// The constant exists for its initializer, which registers the classes before main runs. Base
// classes stand ahead of the classes derived from them.
const bool kSystemClassesRegistered = classopstest::RegisterClassesAtStart(
    {&KivSystemFolder::GetRuntimeClass, &KivStyle::GetRuntimeClass, &KivStyleNumeric::GetRuntimeClass,
     &JournalFolder::GetRuntimeClass});

} // namespace

KIV_DEFINE_RUNTIME_CLASS(JournalFolder, kJournalFolderInfo)

TEST(KivSystemFolder, SettingsWalksReachTheSystemFoldersBelowOnce) {
    // Root { A { A1 }, Plain { Hidden }, B, &RA = A, Style } — RA reaches A a second time, and
    // Hidden lies below a folder that is not a system folder.
    std::vector<std::string> journal;
    JournalFolder root(nullptr, "Root", &journal);
    auto* a = new JournalFolder(&root, "A", &journal);
    new JournalFolder(a, "A1", &journal);
    new JournalFolder(MakeFolder(&root, "Plain"), "Hidden", &journal);
    new JournalFolder(&root, "B", &journal);
    MakeReference(&root, "RA", a);
    new KivStyleNumeric(&root, Name("Numbers"), DeclaredSpec()); // picked; its hook does nothing
    // The three are A, B and Numbers. A1 lies one level deeper, Plain is no system folder, and the
    // reference RA does not count A a second time.
    EXPECT_EQ(root.GetSystemSubfolders().GetSize(), 3);

    // Runs the folder's own hook first and then goes down depth first, so A1 comes before B.
    root.ApplySettingsRecursive();
    EXPECT_EQ(journal, (std::vector<std::string>{"Root", "A", "A1", "B"}));
    journal.clear();
    root.ConfigureSystemFolder(); // the folder's own hook does not run
    EXPECT_EQ(journal, (std::vector<std::string>{"A", "A1", "B"}));

    journal.clear();
    JournalFolder alone(nullptr, "Alone", &journal);
    new TestLeaf(&alone, "leaf");
    // A leaf is no system folder, so there is nothing below to configure and the journal stays
    // empty.
    alone.ConfigureSystemFolder();
    EXPECT_TRUE(journal.empty());
    alone.ApplySettingsRecursive();
    EXPECT_EQ(journal, std::vector<std::string>{"Alone"});
}

TEST(KivSystemFolder, BaseAnswers) {
    KivSystemFolder folder(nullptr, Name("System"), DeclaredSpec());
    EXPECT_FALSE(folder.IsActive());
    EXPECT_FALSE(folder.GetValuesFileName().has_value());
    EXPECT_TRUE(folder.IsFolder());
}

TEST(KivStyleNumeric, TheBaseFormatsNothing) {
    KivStyleNumeric style(nullptr, Name("Style"), DeclaredSpec());
    // Formats through the interface, the way code that knows just a number format would call the
    // style.
    const ANumberFormat& format = style;
    for (double value : {0.0, -1.5, 1e300, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()})
        EXPECT_EQ(format.FormatNumber(value), "") << value;
}

TEST(KivStyleNumeric, StylesAreAbstractSystemFolders) {
    auto root = MakeRoot("Root");
    for (const KivRuntimeClass* style : {KivSystemFolder::GetRuntimeClass(), KivStyle::GetRuntimeClass(),
                                         KivStyleNumeric::GetRuntimeClass()}) {
        SCOPED_TRACE(style->GetClassName());
        EXPECT_EQ(style->GetKind(), KivClassKind::Abstract);
        EXPECT_TRUE(style->IsDerivedFrom(KivSystemFolder::GetRuntimeClass()));
        // A model cannot declare one, but can declare a reference to one; the system makes them.
        EXPECT_EQ(style->CreateObject(root.get(), Name("x"), DeclaredSpec()), nullptr);
        // The reference remembers the abstract class as the one its target must have.
        KivRefObject* reference = style->CreateReference(root.get(), Name("ref"), DeclaredSpec());
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->GetRequiredClass(), style);
        // CreateInstance makes an object of the very class for which CreateObject has just
        // returned null, so the abstract kind binds the model's way of creating and not this one.
        KivObject* made = style->CreateInstance(root.get(), Name("made"), DeclaredSpec());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetDynamicRuntimeClass(), style);
    }
    EXPECT_EQ(KivStyleNumeric::GetRuntimeClass()->GetBaseClass(), KivStyle::GetRuntimeClass());
    EXPECT_EQ(KivStyle::GetRuntimeClass()->GetBaseClass(), KivSystemFolder::GetRuntimeClass());
}
