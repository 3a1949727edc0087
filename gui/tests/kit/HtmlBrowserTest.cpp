// The command container's targets and ids, and the HTML view: fragments that wait for the page
// template, the decoding of navigation addresses, where each kind of link goes, and the context
// menus.

#include "gui/kit/ACommandContainer.h"
#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/kit/FrameTestSupport.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QObject>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Stand-ins for views: the container only compares their addresses.
AHTMLBrowserCtrl* FakeControl(int n) {
    // Static, so the same n gives the same address in each test. n must be 0 to 7, and the
    // pointers must not be dereferenced, since no view lies behind them.
    static char places[8];
    return reinterpret_cast<AHTMLBrowserCtrl*>(&places[n]);
}

} // namespace

TEST(ACommandContainer, OneTargetPerControlAndIdsNeverRepeat) {
    ACommandContainer container;
    const int a = container.RegisterBrowserCtrl(FakeControl(0));
    // Registering a control again returns the id it has and adds no second target, so three
    // registrations make a count of 2.
    EXPECT_EQ(container.RegisterBrowserCtrl(FakeControl(0)), a);
    const int b = container.RegisterBrowserCtrl(FakeControl(1));
    EXPECT_NE(a, b);
    EXPECT_EQ(container.GetCount(), 2u);
    ASSERT_NE(container.FindHtmlCtrlStore(b), nullptr);
    EXPECT_EQ(container.FindHtmlCtrlStore(b)->GetControl(), FakeControl(1));
    // Released and removed: the next control gets a new id, not b again.
    container.FindHtmlCtrlStore(b)->ReleaseControl();
    // Comes after ReleaseControl, so the target holds no control when it is removed. From here on
    // its id finds nothing.
    container.Remove(b);
    EXPECT_EQ(container.FindHtmlCtrlStore(b), nullptr);
    // The same address as before, but its old target is gone, so it is treated as a new control.
    const int c = container.RegisterBrowserCtrl(FakeControl(1));
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(container.FindHtmlCtrlStore(999), nullptr);
}

TEST(ACommandContainer, UnknownIdsBusyTargetsAndFailingCommands) {
    // Must be in place before the failing command runs, as its log line is counted at the end.
    registrytest::LogCapture log;
    ACommandContainer container;
    std::vector<std::string> ran;
    // Journals the text before it may throw, so ran lists failing commands too. The exception
    // stands for a command that breaks halfway.
    container.SetCommandRunner([&ran](const std::string& text) {
        ran.push_back(text);
        if (text.find("fail") != std::string::npos)
            throw std::runtime_error("the command broke");
        return 1;
    });
    const int id = container.RegisterBrowserCtrl(FakeControl(2));
    // An unknown id is refused before the runner is reached; the empty journal below covers this
    // call as well.
    EXPECT_FALSE(container.Execute(id + 100, "about:kivano -ob Main.X"));

    AHTMLCtrlStore* store = container.FindHtmlCtrlStore(id);
    // Storing a command does not run it, but marks the target busy until an Execute has finished.
    ASSERT_TRUE(store->SetCommand("about:kivano -ob Main.Running"));
    // The name is the part of the text before the first blank.
    EXPECT_EQ(store->GetCommandName(), "about:kivano");
    EXPECT_TRUE(store->IsBusy());
    // A busy target takes no new command, and the running one stays.
    EXPECT_FALSE(container.Execute(id, "about:kivano -ob Main.Other"));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(store->GetCommandText(), "about:kivano -ob Main.Running");
    // Removing a busy target does nothing.
    store->ReleaseControl();
    // The control was released just before, so being busy is what keeps the target here.
    container.Remove(id);
    // An ASSERT, because the checks below go on using store, which would dangle if the target had
    // been removed.
    ASSERT_EQ(container.FindHtmlCtrlStore(id), store);
    // Without a text the stored command runs; the target is free afterwards.
    EXPECT_TRUE(container.Execute(id, nullptr));
    EXPECT_EQ(ran, (std::vector<std::string>{"about:kivano -ob Main.Running"}));
    EXPECT_FALSE(store->IsBusy());
    EXPECT_FALSE(store->HasCommand());

    // The exception does not leave Execute. The call still returns true, the error goes to the
    // log, and the target is freed so that later commands are not blocked.
    EXPECT_TRUE(container.Execute(id, "about:kivano -fail"));
    EXPECT_FALSE(store->IsBusy());
    EXPECT_EQ(log.Count("Error executing from command container: the command broke"), 1);
    // A text of blanks holds no command and is refused, unlike the null pointer above, which
    // stands for the stored command.
    EXPECT_FALSE(container.Execute(id, "   "));
}

// Decoding is selective and makes one pass. Blank, tab, the listed punctuation and complete UTF-8
// sequences are decoded, with hex digits in either case. Letters such as %41, the control %1F, a
// lone lead byte %C3 and cut or malformed escapes stay as written. %25 stays too, so "%2541"
// cannot turn into "%41" and then into "A".
TEST(DecodeNavigationAddress, TableOfEscapes) {
    struct Row {
        const char* address;
        const char* decoded;
    };
    const Row rows[] = {
        {"a%20b", "a b"},
        {"%41", "%41"},
        {"%1F", "%1F"},
        {"%09", "\t"},
        {"%C3%A9", "\xC3\xA9"},
        {"%c3%a9t%c3%a9", "\xC3\xA9t\xC3\xA9"},
        {"%3Cb%3E%23x%7E%5c%22", "<b>#x~\\\""},
        {"%24%26%2B%2C%2E%2F%3A%3B%3D%3F%40%2D%5F%21%2A%28%29%27", "$&+,./:;=?@-_!*()'"},
        {"%41%42", "%41%42"},
        {"%C3", "%C3"},
        {"%2", "%2"},
        {"%zz%", "%zz%"},
        {"%2541", "%2541"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DecodeNavigationAddress(row.address), row.decoded) << row.address;
    // Outside the table because the result holds a zero byte: as a plain C string it would end
    // after the first character, so the length 2 is given.
    EXPECT_EQ(DecodeNavigationAddress("%7F%00"), std::string("\x7F\0", 2));
}

namespace {

// Receives the addresses that would otherwise go to the desktop. QDesktopServices calls the
// handler by its name, so Open has to be a slot of a QObject, and the moc file included at the end
// of this file supplies the needed code.
class LinkUrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

// Keeps the effects of links inside the test: outside addresses land in recorder, commands in
// commands. Handlers, environment and the container's runner outlast a single test, so TearDown
// has to undo each of them.
class HtmlBrowserTest : public frametest::WidgetTest {
protected:
    void SetUp() override {
        // The base makes the QApplication first, as the views of the tests need it.
        WidgetTest::SetUp();
        for (const char* scheme : {"file", "https", "about", "res"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
        // Points the desktop's configuration and data lookups at a folder that the tests do not
        // create, so the settings of the machine do not play a part.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* old = std::getenv(name);
            // Copies the old value before setenv can invalidate the pointer from getenv. An unset
            // variable is kept as nullopt, so that TearDown unsets it again instead of leaving it
            // empty.
            saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, (folder / "none").c_str(), 1);
        }
        // The container is shared by the whole process and the runner captures this fixture, so it
        // must be taken out again before the fixture ends.
        ACommandContainer::Instance().SetCommandRunner([this](const std::string& text) {
            commands.push_back(text);
            return 1;
        });
    }
    void TearDown() override {
        ACommandContainer::Instance().SetCommandRunner({});
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // The recorder ends with the fixture, so no scheme may go on pointing to it.
        for (const char* scheme : {"file", "https", "about", "res"})
            QDesktopServices::unsetUrlHandler(scheme);
        WidgetTest::TearDown();
        // The overload with an error code does not throw when the folder cannot be removed.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Lets the queued page loads run.
    static void Settle() {
        // Several rounds, since handling one event can queue further ones.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    static std::string PlainText(const AHTMLBrowserCtrl& view) {
        return view.GetBrowser()->toPlainText().trimmed().toStdString();
    }
    // Gives each entry as its text and the number in its data, such as "Copy 15", so one
    // comparison checks wording, id and order.
    static std::vector<std::string> Entries(const QMenu* menu) {
        std::vector<std::string> entries;
        for (const QAction* action : menu->actions())
            entries.push_back(action->text().toStdString() + " " + std::to_string(action->data().toInt()));
        return entries;
    }

    LinkUrlRecorder recorder;
    std::vector<std::string> commands;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-html");
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace

// Two fragments are set before the event loop has run, so the page template is not there yet. The
// second replaces the first in waiting instead of being added to it.
TEST_F(HtmlBrowserTest, FragmentsWaitForTheTemplateAndTheLastOneShows) {
    AHTMLBrowserCtrl view;
    view.SetHTML("first <b>one</b>", "default_body");
    view.SetHTML("second", "default_body");
    EXPECT_TRUE(view.HasPendingHTML());
    // The fragment must not show early: it has no template to go into yet.
    EXPECT_EQ(PlainText(view).find("second"), std::string::npos);
    Settle();
    EXPECT_EQ(view.GetLocation(), "qrc:/html/358.html");
    EXPECT_FALSE(view.HasPendingHTML());
    // A class name wraps the fragment in a div of that class.
    EXPECT_EQ(view.GetBodyHTML(), "<div class=\"default_body\">second</div>");
    EXPECT_EQ(PlainText(view), "second");
    // Once loaded a fragment shows at once and replaces the body.
    view.SetHTML("third", "");
    EXPECT_EQ(PlainText(view), "third");
    // False means that nothing was waiting: "third" went straight to the page and left no pending
    // fragment.
    EXPECT_FALSE(view.ApplyPendingHTML());
    // The template holds no script.
    EXPECT_EQ(view.GetBrowser()->toHtml().toLower().indexOf("<script"), -1);
}

TEST_F(HtmlBrowserTest, CommandLinksGoToTheContainerOtherLinksOutside) {
    MessageBoxRecorder boxes;
    AHTMLBrowserCtrl view;
    Settle();
    // The escapes are decoded before the command runs, so the runner sees blanks where the address
    // has %20.
    view.HandleNavigation("about:kivano.exe%20-ob%20Main.X");
    view.HandleNavigation("ABOUT:KIVANO -cl KivSeg");
    // The command name has to match as a whole: "kivano2" begins like it but is another address,
    // so it goes outside.
    view.HandleNavigation("about:kivano2 -ob Main.X");
    EXPECT_EQ(commands, (std::vector<std::string>{"about:kivano.exe -ob Main.X", "ABOUT:KIVANO -cl KivSeg"}));
    ASSERT_EQ(recorder.urls.size(), 1u);
    EXPECT_EQ(recorder.urls[0].toString().toStdString(), "about:kivano2 -ob Main.X");
    EXPECT_FALSE(ACommandContainer::Instance().FindHtmlCtrlStore(view.GetStoreId())->IsBusy());

    // An outside link opens with its address as the page has it.
    view.HandleNavigation("https://example.org/a%20b?x=1");
    ASSERT_EQ(recorder.urls.size(), 2u);
    // Compared fully encoded, because the default form of toString shows %20 as a blank and would
    // hide a change to the address.
    EXPECT_EQ(recorder.urls[1].toString(QUrl::FullyEncoded).toStdString(), "https://example.org/a%20b?x=1");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(view.GetLocation(), "qrc:/html/358.html");
}

TEST(IsPageLinkCommandAllowed, OnlyOptionsThatShowSomething) {
    // Options may be written with one dash, two dashes and an equals sign, or a slash, and a
    // command without options passes as well.
    for (const char* allowed :
         {"about:kivano -ob Main.X", "about:kivano.exe --object=Main.X -cl KivSeg",
          "about:Kivano -ed \"/m/a b.kiv:12\"", "about:kivano /ms OBJ1", "about:kivano"})
        EXPECT_TRUE(IsPageLinkCommandAllowed(allowed)) << allowed;
    // One refused option is enough: "-ob Main.X -cm Install" fails although -ob alone is allowed.
    for (const char* refused :
         {"about:kivano -mc \"classoperation Main.X\"", "about:kivano -ob Main.X -cm Install",
          "about:kivano --macro=run.kivmcr", "about:kivano -xp /", "about:kivano -op Main.Study",
          "about:kivano /co x", "about:kivano -en Main.X -ni"})
        EXPECT_FALSE(IsPageLinkCommandAllowed(refused)) << refused;
}

TEST_F(HtmlBrowserTest, LinksThatWouldRunSomethingAreRefused) {
    registrytest::LogCapture log;
    MessageBoxRecorder boxes;
    AHTMLBrowserCtrl view;
    Settle();
    // The quotes arrive as %22. The logged line below has them decoded, so the check sees the text
    // that would have run.
    view.HandleNavigation("about:kivano%20-mc%20%22run.kivmcr%22");
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(recorder.urls.empty());
    // A refusal must not leave the target busy, or the allowed command that follows would be
    // turned down.
    EXPECT_FALSE(ACommandContainer::Instance().FindHtmlCtrlStore(view.GetStoreId())->IsBusy());
    EXPECT_EQ(log.Count("not run: about:kivano -mc \"run.kivmcr\""), 1);
    view.HandleNavigation("about:kivano -ob Main.X");
    EXPECT_EQ(commands, std::vector<std::string>{"about:kivano -ob Main.X"});
}

TEST_F(HtmlBrowserTest, OwnNavigationLoadsInsideAnchorsStay) {
    const std::filesystem::path page = folder / "page one.html";
    // The stream below does not create folders, so the folder has to be there first.
    std::filesystem::create_directories(folder);
    std::ofstream(page) << "<html><body><a name=\"part\"></a>Page one</body></html>";
    const std::string pageUrl =
        QUrl::fromLocalFile(QString::fromStdString(page.string())).toString().toStdString();
    MessageBoxRecorder boxes;
    AHTMLBrowserCtrl view;
    Settle();
    // "ahtml:" and a resource: inside; the same without the prefix: outside.
    view.HandleNavigation("ahtml:qrc:/html/358.html");
    Settle();
    // This address was shown before as well, so the empty recorder is what proves that the link
    // stayed inside.
    EXPECT_EQ(view.GetLocation(), "qrc:/html/358.html");
    EXPECT_TRUE(recorder.urls.empty());
    view.HandleNavigation("res://html/358.html");
    ASSERT_EQ(recorder.urls.size(), 1u);
    EXPECT_EQ(view.GetLocation(), "qrc:/html/358.html");

    // A fragment of the page shown does nothing; of another page it opens outside, decoded.
    view.Navigate(pageUrl, true);
    Settle();
    EXPECT_EQ(view.GetLocation(), pageUrl);
    EXPECT_EQ(PlainText(view), "Page one");
    // Both forms, the full address with a fragment and the bare fragment, point into the page
    // shown, so the recorder stays at one address.
    view.HandleNavigation(pageUrl + "#part");
    view.HandleNavigation("#part");
    EXPECT_EQ(recorder.urls.size(), 1u);
    // Leaves the page, so that the same fragment address now belongs to a page that is not shown.
    view.NavigateToResource(358);
    Settle();
    view.HandleNavigation("file://" + folder.string() + "/page%20one.html#part");
    ASSERT_EQ(recorder.urls.size(), 2u);
    // The blank is back in the file name, and the fragment travels apart from the path.
    EXPECT_EQ(recorder.urls[1].toLocalFile().toStdString(), page.string());
    EXPECT_EQ(recorder.urls[1].fragment().toStdString(), "part");
    EXPECT_TRUE(boxes.Boxes().empty());

    // Loads inside without the "ahtml:" prefix, although the "about" scheme has an outside handler
    // here: the recorder stays at two.
    view.HandleNavigation("about:blank");
    Settle();
    EXPECT_EQ(view.GetLocation(), "about:blank");
    EXPECT_EQ(PlainText(view), "");
    EXPECT_EQ(recorder.urls.size(), 2u);
}

TEST_F(HtmlBrowserTest, ContextMenusByKindAndEngineState) {
    AHTMLBrowserCtrl view;
    Settle();
    bool allowed = true;
    // The query reads allowed by reference, so changing the variable later affects the next menu.
    view.SetSelectionAllowedQuery([&allowed] { return allowed; });
    auto entries = [&view](int id) {
        std::unique_ptr<QMenu> menu = view.BuildContextMenu(id, "https://example.org");
        return menu ? Entries(menu.get()) : std::vector<std::string>{"<none>"};
    };
    EXPECT_EQ(entries(AHTMLBrowserCtrl::MenuDefault),
              (std::vector<std::string>{"Select All 31", "Print... 27", "Print Preview 2003"}));
    EXPECT_EQ(entries(AHTMLBrowserCtrl::MenuTextSelection),
              (std::vector<std::string>{"Copy 15", "Select All 31", "Print... 27", "Print Preview 2003"}));
    EXPECT_EQ(entries(AHTMLBrowserCtrl::MenuAnchor),
              (std::vector<std::string>{"Open 2136", "Copy 15", "Copy Shortcut 2262"}));
    for (const int none : {1, 2, 3, 6, -1})
        EXPECT_EQ(entries(none), std::vector<std::string>{"<none>"}) << none;
    allowed = false;
    // Without permission there is no menu at all, not one with fewer entries.
    for (const int refused : {0, 4, 5})
        EXPECT_EQ(entries(refused), std::vector<std::string>{"<none>"}) << refused;

    // What lies at a place picks the menu: an image, a table cell, a link, plain text.
    view.SetHTML("<p>plain <a href=\"https://example.org\">link</a></p>"
                 "<table><tr><td>cell</td></tr></table><p><img src=\"x.png\" width=\"4\" height=\"4\"></p>",
                 "");
    QTextDocument* document = view.GetBrowser()->document();
    auto at = [document](const char* text) {
        QTextCursor cursor = document->find(QString::fromUtf8(text));
        // One past the start, since a QTextCursor takes its character format from the character
        // before it. "link" begins at 6 in its paragraph; a cursor at 6 would see the plain blank,
        // at 7 it sees the "l". Setting the position also drops the selection made by find.
        cursor.setPosition(cursor.selectionStart() + 1);
        return AHTMLBrowserCtrl::MenuIdAt(cursor, false);
    };
    EXPECT_EQ(at("plain"), AHTMLBrowserCtrl::MenuDefault);
    EXPECT_EQ(at("link"), AHTMLBrowserCtrl::MenuAnchor);
    EXPECT_EQ(at("cell"), AHTMLBrowserCtrl::MenuTable);
    QTextCursor image(document);
    image.movePosition(QTextCursor::End);
    // The image is the last character of the document, so one step back from the end puts the
    // cursor right before it.
    image.movePosition(QTextCursor::PreviousCharacter);
    EXPECT_EQ(AHTMLBrowserCtrl::MenuIdAt(image, false), AHTMLBrowserCtrl::MenuImage);
    // The same place with a selection: the selection wins over what lies under the cursor.
    EXPECT_EQ(AHTMLBrowserCtrl::MenuIdAt(image, true), AHTMLBrowserCtrl::MenuTextSelection);
}

#include "HtmlBrowserTest.moc"
