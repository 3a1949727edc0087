// The link-aware text control on its own: link entries from appended runs and their tips, hits
// only on underlined text of one line, the hover tip once per entry into link text, the owner's
// click hook before the caret moves, and the bounded length.

#include "gui/kit/AGUIText.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/MarkupParser.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An owner that records where the caret was when the click reached it.
class ClickOwner : public AGUIText {
public:
    void OnLButtonDown(const QPoint&) override {
        caretAtClick.push_back(GetRichEdit()->textCursor().position());
    }
    std::vector<int> caretAtClick;
};

class RichEditCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        application = std::make_unique<QApplication>(argc, argv);
        control = owner.Create(nullptr);
        control->resize(640, 480);
        control->show();
    }

    // The middle of the character at the position, in viewport coordinates.
    QPoint PointAt(int position) const {
        QTextCursor at(control->document());
        at.setPosition(position);
        QTextCursor next(control->document());
        next.setPosition(position + 1);
        return QPoint((control->cursorRect(at).left() + control->cursorRect(next).left()) / 2,
                      control->cursorRect(at).center().y());
    }
    QPoint PointOn(const char* text) const {
        const int position = control->toPlainText().indexOf(QString::fromUtf8(text));
        EXPECT_GE(position, 0) << text;
        return PointAt(position + 1);
    }
    void Move(const QPoint& point) { QTest::mouseMove(control->viewport(), point); }

    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    ClickOwner owner; // destroyed before the application
    ARichEditCtrl* control = nullptr;
};

TEST_F(RichEditCtrlTest, AppendedRunsMakeTheirLinkEntries) {
    const struct Row {
        const char* tag;
        const char* text;
        const char* target;
        const char* line;
        bool entry;
        const char* entryTarget;
        int entryLine;
        const char* tip;
    } rows[] = {
        {"", "plain", "t", "7", false, "", 0, ""},
        {"kv:edt", "Main.kiv", "", "", true, "Main.kiv", -1, "Main.kiv"},
        {"kv:edt", "shown", "target", "", true, "target", -1, "target"},
        {"kv:edt", "shown", "target", "7", true, "target", 7, "target (7)"},
        {"kv:edt", "shown", "target", " 12 and more", true, "target", 12, "target (12)"},
        {"kv:edt", "shown", "target", "x", true, "target", 0, "target (0)"},
        {"kv:edt", "shown", "target", "-3", true, "target", -3, "target"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tag) + " " + row.text + " " + row.target + " [" + row.line + "]");
        control->ClearAll();
        control->AppendRun(row.tag, row.text, MarkupLink, row.target, row.line);
        ASSERT_EQ(control->GetLinks().size(), row.entry ? 1u : 0u);
        if (!row.entry)
            continue;
        const ARichEditCtrlLinkRange& link = control->GetLinks().front();
        EXPECT_EQ(link.tag, row.tag);
        EXPECT_EQ(link.target, row.entryTarget);
        EXPECT_EQ(link.line, row.entryLine);
        EXPECT_EQ(ARichEditCtrl::TipTextOf(link), row.tip);
        EXPECT_EQ(link.first, 0);
        EXPECT_EQ(link.last, static_cast<std::int64_t>(std::string(row.text).size()) - 1);
    }
}

TEST_F(RichEditCtrlTest, HitsFindUnderlinedTextOfOneLineOnly) {
    control->AppendRun("kv:edt", "AAAA", MarkupLink, "a", "");
    control->AppendRun("kv:edt", "BBBB", MarkupLink, "b", "");
    control->AppendRun("kv:obj", " plainentry", MarkupPlain, "p", "");
    control->AppendRun("", " gap\n", MarkupPlain, "", "");
    control->AppendRun("kv:edt", "CCCC\nDDDD", MarkupLink, "cd", "");
    const struct Row {
        const char* on;
        const char* target; // null: no link
    } rows[] = {{"AAAA", "a"},    {"BBBB", "b"},     {"plainentry", nullptr},
                {"gap", nullptr}, {"CCCC", nullptr}, {"DDDD", nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.on);
        const ARichEditCtrlLinkRange* link = control->GetLinkAt(PointOn(row.on));
        if (row.target == nullptr) {
            EXPECT_EQ(link, nullptr);
        } else {
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->target, row.target);
        }
    }
}

TEST_F(RichEditCtrlTest, TheTipBelongsToTheLinkWhereThePointerEnteredLinkText) {
    control->AppendRun("kv:edt", "AAAA", MarkupLink, "a", "3");
    control->AppendRun("kv:edt", "BBBB", MarkupLink, "b", "");
    control->AppendRun("kv:obj", " plainentry", MarkupPlain, "p", "");
    Move(PointOn("plainentry"));
    EXPECT_FALSE(control->GetTipTimer().isActive());
    EXPECT_TRUE(control->GetPendingTip().empty());
    Move(PointOn("AAAA"));
    EXPECT_TRUE(control->GetTipTimer().isActive());
    EXPECT_EQ(control->GetTipTimer().interval(), 500);
    EXPECT_EQ(control->GetPendingTip(), "a (3)");
    // On to the neighbouring link without leaving link text: still the first one's tip.
    Move(PointOn("BBBB"));
    EXPECT_EQ(control->GetPendingTip(), "a (3)");
    control->ShowPendingTip();
    EXPECT_EQ(control->GetShownTip(), "a (3)");
    Move(PointOn("plainentry"));
    EXPECT_TRUE(control->GetShownTip().empty());
    Move(PointOn("BBBB"));
    EXPECT_EQ(control->GetPendingTip(), "b");
}

TEST_F(RichEditCtrlTest, ARestingMouseShowsTheTipWindowBesideItUntilItLeavesTheLink) {
    control->AppendRun("kv:edt", "AAAA", MarkupLink, "a", "3");
    control->AppendRun("kv:obj", " plainentry", MarkupPlain, "p", "");
    const QPoint at = PointOn("AAAA");
    Move(at);
    // The tip timer runs out while the mouse rests: the tip is a window of the control's own.
    QLabel* tip = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (tip = control->viewport()->findChild<QLabel*>(QStringLiteral("1234"))) != nullptr; },
        120000));
    ASSERT_NE(tip, nullptr) << "the tip shows over the control";
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text().toStdString(), "a (3)");
    // Right of and below the mouse, inside the control.
    EXPECT_EQ(tip->y(), at.y() + 1);
    EXPECT_GT(tip->x(), at.x());
    EXPECT_LE(tip->geometry().right(), control->viewport()->width());
    // Off the link, the tip goes.
    Move(PointOn("plainentry"));
    EXPECT_EQ(control->viewport()->findChild<QLabel*>(QStringLiteral("1234")), nullptr);
}

TEST_F(RichEditCtrlTest, TheOwnerHearsALeftClickBeforeTheCaretMoves) {
    control->AppendRun("", "first line\nsecond line\n", MarkupPlain, "", "");
    QTextCursor caret = control->textCursor();
    caret.setPosition(0);
    control->setTextCursor(caret);
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, PointOn("second"));
    ASSERT_EQ(owner.caretAtClick.size(), 1u);
    EXPECT_EQ(owner.caretAtClick[0], 0);
    EXPECT_GT(control->textCursor().position(), 10);
}

TEST_F(RichEditCtrlTest, TheTextIsBoundedByWholeLines) {
    // Lines of 64 characters with a link each: 2,048 of them are exactly 131,072 characters.
    const auto appendLine = [this](int i) {
        char number[8];
        std::snprintf(number, sizeof number, "%05d", i);
        control->AppendRun("", std::string("line ") + number + " ", MarkupPlain, "", "");
        control->AppendRun("kv:obj", number, MarkupLink, "", "");
        control->AppendRun("", std::string(47, '.') + "\n", MarkupPlain, "", "");
    };
    for (int i = 0; i < 2048; ++i)
        appendLine(i);
    EXPECT_EQ(control->toPlainText().size(), 131072);
    EXPECT_EQ(control->GetTrimmedChars(), 0);
    EXPECT_EQ(control->GetLinks().size(), 2048u);
    // One character more: the lines before the one holding character 8,192 (line 128) go, with
    // the links that ended before it.
    control->AppendRun("", "x", MarkupPlain, "", "");
    EXPECT_EQ(control->GetTrimmedChars(), 128 * 64);
    EXPECT_TRUE(control->toPlainText().startsWith("line 00128 "));
    EXPECT_EQ(control->GetLinks().size(), 2048u - 128u);
    EXPECT_EQ(control->GetLinks().front().target, "00128");
    EXPECT_EQ(control->GetLinks().front().first, 11);
    // A long run that takes the length above the bound again trims at once.
    std::string block;
    for (int i = 0; i < 200; ++i)
        block += std::string(63, '-') + "\n";
    control->AppendRun("", block, MarkupPlain, "", "");
    EXPECT_EQ(control->GetTrimmedChars(), 2 * 128 * 64);
    EXPECT_LE(control->toPlainText().size(), ARichEditCtrl::TrimThreshold);

    // Clear: nothing under the pointer, the counts restart.
    const QPoint onLink = PointAt(static_cast<int>(control->GetLinks().front().first) + 1);
    ASSERT_NE(control->GetLinkAt(onLink), nullptr);
    control->ClearAll();
    EXPECT_EQ(control->GetLinkAt(onLink), nullptr);
    EXPECT_EQ(control->GetAppendedChars(), 0);
    EXPECT_EQ(control->GetTrimmedChars(), 0);
}

TEST_F(RichEditCtrlTest, AFirstLineHoldingCharacter8192TrimsNothing) {
    control->AppendRun("", std::string(9000, 'a') + "\n", MarkupPlain, "", "");
    for (int i = 0; i < 2000; ++i)
        control->AppendRun("kv:obj", std::string(63, 'b') + "\n", MarkupLink, "", "");
    EXPECT_GT(control->toPlainText().size(), ARichEditCtrl::TrimThreshold);
    EXPECT_EQ(control->GetTrimmedChars(), 0);
    EXPECT_EQ(control->GetLinks().size(), 2000u);
}

} // namespace
