// The project item views' description browser: BodyHTML as HTML, a local page shown, a web
// address a link for the system's browser, every other address refused, nothing remote loaded,
// and the description table when the model gives neither.

#include "gui/project/ProjectDescriptionBrowser.h"
#include "gui/tests/GuiTestSupport.h"

#include "KivStd/values/KivProjectObject.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <fstream>

namespace {

using guitest::GuiTest;

// Records the addresses that Qt hands to the desktop.
class OpenedDescriptionUrls : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    // Must be a slot taking one QUrl: QDesktopServices finds it by the name "Open" through the
    // meta-object, which is also why the class needs Q_OBJECT and the moc include at the end.
    void Open(const QUrl& url) { urls.push_back(url); }
};

class ProjectDescriptionBrowserTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Widgets need a QApplication, so it is made before any test body creates a browser.
        application = std::make_unique<QApplication>(argc, argv);
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(scheme, &opened, "Open");
    }
    // The handlers are taken back while the receiver still exists, since Qt would otherwise keep
    // pointing to it after the fixture is gone. The application ends before the base class cleans
    // up.
    void TearDown() override {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
        application.reset();
        GuiTest::TearDown();
    }
    // Returns null for a null folder, for an object that is no KivFolder and for an unknown name,
    // so calls can be nested without checks between them.
    static KivObject* Member(KivObject* folder, std::string_view name) {
        auto* owner = dynamic_cast<KivFolder*>(folder);
        for (std::size_t i = 0; owner != nullptr && i < owner->GetMemberCount(); ++i) {
            if (owner->GetMember(i)->GetName().GetView() == name)
                return owner->GetMember(i);
        }
        return nullptr;
    }
    // Looks up P, then Tasks, then the name below the main folder. The result is null if a step is
    // missing or the object has another type.
    KivProjectDescriptionObject* Task(const char* name) {
        KivObject* tasks = Member(Member(&KivlangApp::GetApp()->GetMainFolder(), "P"), "Tasks");
        return dynamic_cast<KivProjectDescriptionObject*>(Member(tasks, name));
    }

    // QApplication keeps references to argc and argv, so both must outlive it; being static, they
    // do.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    OpenedDescriptionUrls opened;
};

TEST_F(ProjectDescriptionBrowserTest, EachKindOfDescriptionShowsByItsRule) {
    // The Local task names this page by the relative address "page.html", so the page lies in the
    // test's folder.
    std::ofstream(folder / "page.html") << "<html><body><h1>Local page</h1></body></html>";
    const auto failure = LoadModelText(
        "Main = {\n"
        "  KivProject P = { Tasks = {\n"
        "    KivProjectTaskOperation Body = { Description = { BodyHTML = \"<b>Bold body</b><img "
        "src='http://x/i.png'>\"; }; };\n"
        "    KivProjectTaskOperation Local = { Description = { HTMLURL = \"page.html\"; }; };\n"
        "    KivProjectTaskOperation Web = { Description = { HTMLURL = \"https://example.org/help\"; }; };\n"
        "    KivProjectTaskOperation Script = { Description = { HTMLURL = \"javascript:alert(1)\"; }; };\n"
        "    KivProjectTaskOperation Ftp = { Description = { HTMLURL = \"ftp://example.org/x\"; }; };\n"
        "    KivProjectTaskOperation Table = { Description = { Title = \"Table title\"; }; };\n"
        "  }; };\n"
        "};\n");
    ASSERT_FALSE(failure) << failure->ToString() << log.Text();
    const struct Row {
        const char* task;
        const char* shown; // a text the browser shows
        bool refused;
        bool link;
    } rows[] = {
        {"Body", "Bold body", false, false},
        {"Local", "Local page", false, false},
        {"Web", "https://example.org/help", false, true},
        {"Script", "javascript:alert(1)", true, false},
        {"Ftp", "ftp://example.org/x", true, false},
        {"Table", "Table title", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.task);
        // A new browser for each row, so that text left from the row before cannot satisfy a
        // check.
        ProjectDescriptionBrowser browser;
        KivProjectDescriptionObject* task = Task(row.task);
        ASSERT_NE(task, nullptr);
        browser.ShowDescription(task);
        const QString text = browser.toPlainText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.shown))) << text.toStdString();
        // A refused address still appears as text, next to the words "is not shown", but without a
        // link. Web is the only row with an href; the Script and Ftp rows must have none.
        EXPECT_EQ(text.contains("is not shown"), row.refused) << text.toStdString();
        EXPECT_EQ(browser.toHtml().contains("href="), row.link);
    }
    // BodyHTML is HTML: its bold text is bold.
    ProjectDescriptionBrowser browser;
    browser.ShowDescription(Task("Body"));
    // The cursor found has the match selected and stands at its end. charFormat describes the
    // character before that position, the last letter of "Bold body".
    QTextCursor cursor = browser.document()->find("Bold body");
    ASSERT_FALSE(cursor.isNull());
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(ProjectDescriptionBrowserTest, NothingRemoteIsLoadedAndWebLinksGoToTheSystemBrowser) {
    ProjectDescriptionBrowser browser;
    // Calls loadResource directly, as the document would for an image or a page. An invalid
    // variant means that nothing was loaded.
    EXPECT_FALSE(
        browser.loadResource(QTextDocument::ImageResource, QUrl("http://example.org/i.png")).isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::HtmlResource, QUrl("https://example.org/")).isValid());
    const auto local = folder / "local.html";
    std::ofstream(local) << "<p>here</p>";
    // The counterpart: a local file does give content, so the two empty results above come from
    // the address and not from a browser that loads nothing at all.
    EXPECT_TRUE(browser
                    .loadResource(QTextDocument::HtmlResource,
                                  QUrl::fromLocalFile(QString::fromStdString(local.string())))
                    .isValid());

    browser.resize(400, 200);
    browser.show();
    browser.ShowAddress("https://example.org/help");
    // Emitting the signal stands in for a mouse click, without having to find the link's position
    // on screen. The handler set in SetUp then records the address instead of a real browser
    // opening.
    emit browser.anchorClicked(QUrl("https://example.org/help"));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl("https://example.org/help"));
    // A click on another kind of link shows the refusal, never runs it.
    emit browser.anchorClicked(QUrl("javascript:alert(2)"));
    EXPECT_TRUE(browser.toPlainText().contains("is not shown"));
    EXPECT_EQ(opened.urls.size(), 1u);
}

} // namespace

#include "ProjectDescriptionBrowserTest.moc"
