// The reference manual's addresses, the user's default browser read from mimeapps.list and
// started with the address, the desktop's opener without one, the failure texts, the pages of the
// Help menu's commands, and the small services (sub-folders, the last error, the button shade).

#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/ProductVersionInfo.h"

#include <QApplication>
#include <QDesktopServices>
#include <QObject>
#include <QPalette>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// Each row holds the external manual's base, the documentation folder, the kind, the page's name
// and its anchor, then the address they must give. A non-empty external base replaces the folder
// together with its "KivlangReference/". Kinds 0, 1 and 3 choose the sub-folders classes,
// functions and messages, while kind 2 stays on one page and puts the name into the anchor.
TEST(ReferenceManualAddress, TableOfBasesKindsNamesAndAnchors) {
    struct Row {
        const char* external;
        const char* folder;
        // A plain number, so that the table can also hold 7, which stands for no kind.
        int kind;
        const char* name;
        const char* anchor;
        const char* address;
    };
    const Row rows[] = {
        // The documentation folder's reference, backslashes turned to "/".
        {"", "/opt/kivano\\7/Documentation", 0, "KivSeg", "",
         "/opt/kivano/7/Documentation/KivlangReference/reference/classes/KivSeg.html"},
        {"", "/d", 1, "sin", "", "/d/KivlangReference/reference/functions/sin.html"},
        {"", "/d", 3, "OBJ1", "", "/d/KivlangReference/reference/messages/OBJ1.html"},
        // An external manual without its final "/" gets one; one with it keeps one.
        {"https://example.org/ref", "/d", 0, "KivSeg", "",
         "https://example.org/ref/reference/classes/KivSeg.html"},
        {"https://example.org/ref/", "/d", 0, "KivSeg", "",
         "https://example.org/ref/reference/classes/KivSeg.html"},
        {"\\\\server\\ref", "/d", 0, "A", "", "//server/ref/reference/classes/A.html"},
        // A global's page names its term; an anchor makes two "#".
        {"", "/d", 2, "pi", "", "/d/KivlangReference/reference/globals-overview.html#term-pi"},
        {"", "/d", 2, "pi", "use", "/d/KivlangReference/reference/globals-overview.html#term-pi#use"},
        {"", "/d", 0, "KivSeg", "Mass", "/d/KivlangReference/reference/classes/KivSeg.html#Mass"},
        // An empty name opens the index whatever the kind and anchor; an unknown kind the base.
        {"", "/d", 0, "", "", "/d/KivlangReference/index.html"},
        {"", "/d", 2, "", "x", "/d/KivlangReference/index.html"},
        {"", "/d", 7, "A", "", "/d/KivlangReference/"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ReferenceManualAddress(row.external, row.folder, row.kind, row.name, row.anchor),
                  row.address)
            << row.external << " | " << row.kind << " | " << row.name << " | " << row.anchor;
}

// The address "A B" has a blank on purpose: it must arrive as one argument however the command is
// split. Double quotes group words and are dropped, a backslash inside them keeps the next quote,
// %% becomes %, and %c and %i vanish. The address takes the place of %u, %U or %f; a command with
// none of these gets it as its last argument.
TEST(BrowserArguments, FieldCodesAndQuotes) {
    struct Row {
        const char* exec;
        std::vector<std::string> arguments;
    };
    const Row rows[] = {
        {"firefox %u", {"firefox", "A B"}},
        {"/usr/bin/chromium --new-window %U", {"/usr/bin/chromium", "--new-window", "A B"}},
        {"\"/opt/my browser/run\" --single-argument %u", {"/opt/my browser/run", "--single-argument", "A B"}},
        {"browse --name %c --icon %i", {"browse", "--name", "--icon", "A B"}},
        {"sh -c \"echo 100%%\"", {"sh", "-c", "echo 100%", "A B"}},
        {"\"say \\\"hi\\\"\" %f", {"say \"hi\"", "A B"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BrowserArguments(row.exec, "A B"), row.arguments) << row.exec;
}

TEST(BrowserAddress, LocalPagesKeepQueryAndAnchor) {
    EXPECT_EQ(BrowserAddress("https://example.org/a?b=1#c"), "https://example.org/a?b=1#c");
    EXPECT_EQ(BrowserAddress("/d/a b.html"), "file:///d/a%20b.html");
    EXPECT_EQ(BrowserAddress("/d/x.html#term-pi"), "file:///d/x.html#term-pi");
    EXPECT_EQ(BrowserAddress("/d/Start.html?v1=2&v2=5"), "file:///d/Start.html?v1=2&v2=5");
    EXPECT_EQ(BrowserAddress("/d/Start.html?v=1#top"), "file:///d/Start.html?v=1#top");
}

TEST(DocumentationPages, TableOfTheHelpCommandsPages) {
    EXPECT_EQ(DocumentationHomePage("/i/Documentation"), "/i/Documentation/index.html");
    EXPECT_EQ(DocumentationHomePage("/i/Documentation/"), "/i/Documentation/index.html");
    // Without an external address "/Tutorials/index.html" is added to the folder as it stands, so
    // a final "/" stays in front of it. An external one, on the web or on disk, ends up with a
    // single separator.
    EXPECT_EQ(TutorialsPage("", "/i/Documentation/"), "/i/Documentation//Tutorials/index.html");
    EXPECT_EQ(TutorialsPage("", "/i/Documentation"), "/i/Documentation/Tutorials/index.html");
    EXPECT_EQ(TutorialsPage("https://t.example.org/tut", "/i/D"), "https://t.example.org/tut/index.html");
    EXPECT_EQ(TutorialsPage("/srv/tut/", "/i/D"), "/srv/tut/index.html");
    EXPECT_EQ(ModelRepositoryDocumentationPage("/i"), "/i/TOPX/Documentation/index.html");
    EXPECT_EQ(ReleaseNotesPage("/i/Documentation"), "/i/Documentation/ReleaseNotes.html");
    EXPECT_EQ(OnlineDocumentationPage("https://kivano.example.org/kivano.html"),
              "https://kivano.example.org/kivano.html?fwd=doc&vers=" + GetVersionText(VersionFormatNumbers));
    // If the version text were empty, the address above would still match, because both sides are
    // built from it.
    EXPECT_NE(GetVersionText(VersionFormatNumbers), "");
}

// The arguments are face, highlight and shadow, as 0xBBGGRR. Two parts of the face and one part of
// the chosen partner are divided by 3 and the remainder is dropped. The colours are picked so that
// the wrong partner shows: the white face with the highlight's 240 would give 250 instead of 223.
TEST(SmallServices, ButtonShadeMixesLightFacesWithTheShadowOthersWithTheHighlight) {
    // White face: (2 * 255 + 160) / 3 = 223 for each component, in integers.
    EXPECT_EQ(MixButtonShade(0xFFFFFF, 0xF0F0F0, 0xA0A0A0), 0xDFDFDFu);
    // One light component is enough: red 224.
    EXPECT_EQ(MixButtonShade(0x0000E0, 0xFFFFFF, 0x000000), (0u << 16) | (0u << 8) | 149u);
    // Mid-grey face: (2 * 128 + 255) / 3 = 170.
    EXPECT_EQ(MixButtonShade(0x808080, 0xFFFFFF, 0x404040), 0xAAAAAAu);
    // Components stay apart: face (10, 20, 30), highlight (40, 50, 60) as 0xBBGGRR.
    EXPECT_EQ(MixButtonShade(0x1E140A, 0x3C3228, 0), (40u << 16) | (30u << 8) | 20u);
}

TEST(SmallServices, LastErrorText) {
    // errno is set directly before each call, since another library call in between could change
    // it.
    errno = 0;
    EXPECT_EQ(GetLastErrorText(), "");
    errno = ENOENT;
    const std::string text = GetLastErrorText();
    EXPECT_EQ(text.substr(0, 2), "2 ");
    // The digit, the blank and the line break make three characters, so anything longer has a
    // message between them. Its wording is left open because it depends on the system's C library.
    EXPECT_GT(text.size(), 3u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(SmallServices, ListSubfoldersNamesOnlyFolders) {
    const fs::path folder = registrytest::FreshFolder("kivano-subfolders");
    fs::create_directories(folder / "alpha");
    // "inner" must not appear in the result: the listing covers direct children and does not
    // descend.
    fs::create_directories(folder / "beta gamma" / "inner");
    std::ofstream(folder / "file.txt") << "x";
    // The old entry shows that the list is replaced and not added to.
    std::vector<std::string> names{"stale"};
    ListSubfolders(folder.string(), names);
    // A directory is read in no fixed order, hence the comparison as sets. A set would hide a name
    // listed twice, so the count is checked as well.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"alpha", "beta gamma"}));
    EXPECT_EQ(names.size(), 2u);
    // A path that is a file, or that does not exist, gives an empty list and no exception. The
    // names of the previous call have to go here too.
    ListSubfolders((folder / "file.txt").string(), names);
    EXPECT_TRUE(names.empty());
    ListSubfolders((folder / "missing").string(), names);
    EXPECT_TRUE(names.empty());
    fs::remove_all(folder);
}

namespace {

// Records the addresses that Qt hands to the desktop.
class HelpUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order of opening, which the tests rely on when they compare by index.
    std::vector<QUrl> urls;
public slots:
    // Qt finds this slot at run time by the name given to setUrlHandler, so a renamed method would
    // still compile but receive nothing. It must remain a slot with a single QUrl argument.
    void Open(const QUrl& url) { urls.push_back(url); }
};

// A Qt application, a fresh folder with an installation's Documentation folder, the XDG folders
// pointed into it (so that no browser of the machine is found), the desktop's opener recorded
// and message boxes answered.
class DocumentationLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        application = std::make_unique<QApplication>(argc, argv);
        // From here on QDesktopServices::openUrl hands addresses of these two schemes to the
        // recorder and starts no program. A test with another scheme needs it added both here and
        // in TearDown.
        for (const char* scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* old = std::getenv(name);
            // An empty optional marks a variable that was not set, which differs from one set to
            // an empty text. The value is copied because setenv below may invalidate what getenv
            // returned.
            saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (folder / "etc").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (folder / "share").c_str(), 1);
        // These folders are shared by the whole program, so the former ones are kept for TearDown
        // to put back.
        previousFolders = GetApplicationFolders();
        ApplicationFolders folders;
        // Only the paths are set; the folders themselves are not created. A test writes the pages
        // that are to be found, and all others count as missing.
        folders.installFolder = (folder / "install").string();
        folders.documentationFolder = (folder / "install" / "Documentation").string();
        folders.helpFilePath = folders.documentationFolder + "/index.html";
        SetApplicationFolders(folders);
    }
    void TearDown() override {
        SetApplicationFolders(previousFolders);
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // The handlers point to the recorder, a member of this fixture, so they must be removed
        // before it is destroyed.
        for (const char* scheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
        // Qt allows one application object at a time, so this one has to be gone before the next
        // test's SetUp makes its own.
        application.reset();
        // With an error code remove_all reports a failure there and does not throw out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path Write(const fs::path& relative, const std::string& text) {
        const fs::path path = folder / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the path is returned. For the browser script this matters, as a file still open for
        // writing cannot be executed.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A desktop entry named in mimeapps.list for https whose program writes its arguments, one a
    // line, into a record file.
    fs::path InstallRecordingBrowser() {
        const fs::path record = folder / "browser-arguments.txt";
        // The script writes to a ".part" file and renames it afterwards. A rename within one
        // folder is a single step, so the record appears under its final name only with all its
        // lines, and ReadRecord may take its existence as the sign of completion.
        const fs::path script =
            Write("bin/record-browser", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                            record.string() + ".part\"\nmv \"" + record.string() +
                                            ".part\" \"" + record.string() + "\"\n");
        // A newly written file has no execute permission, and without it the script could not be
        // started.
        fs::permissions(script, fs::perms::owner_all);
        Write("data/applications/test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Test\nExec=\"" + script.string() +
                  "\" --new-tab %u\n");
        // Just one entry may be chosen. other.desktop stands under an added association and under
        // another type, and missing.desktop has no file, so the search must pass over them and
        // reach the second name in the https list.
        Write("config/mimeapps.list",
              "[Added Associations]\nx-scheme-handler/https=other.desktop;\n[Default Applications]\n"
              "text/html=other.desktop\nx-scheme-handler/https=missing.desktop;test-browser.desktop;\n");
        return record;
    }
    // The lines the recording browser wrote, once it has written them (bounded wait for the
    // started process; not a measure of time).
    static std::vector<std::string> ReadRecord(const fs::path& record) {
        // At most 1000 waits of 10 ms, about ten seconds. If the record has not appeared by then,
        // the stream below fails to open and the result is empty, which the callers' comparisons
        // report.
        for (int i = 0; i < 1000 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // not locals of SetUp. The array ends with a null pointer, as argv does in main.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    HelpUrlRecorder recorder;
    // GoogleTest makes a new fixture object for each test, so every test gets its folder from this
    // initializer before SetUp uses it.
    fs::path folder = registrytest::FreshFolder("kivano-doclinks");
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    ApplicationFolders previousFolders;
};

} // namespace

TEST_F(DocumentationLinkTest, ButtonShadeComesFromThePalette) {
    // The palette belongs to the application as a whole, so it is put back at the end.
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Button, QColor(255, 255, 255));
    palette.setColor(QPalette::Light, QColor(250, 250, 250));
    palette.setColor(QPalette::Dark, QColor(160, 100, 40));
    QGuiApplication::setPalette(palette);
    // (2 * 255 + shadow) / 3 per component, as 0x00BBGGRR.
    EXPECT_EQ(GetButtonShadeColour(), (183u << 16) | (203u << 8) | 223u);
    palette.setColor(QPalette::Button, QColor(128, 128, 128));
    QGuiApplication::setPalette(palette);
    // 128 does not count as light, so the Light colour is the partner: (2 * 128 + 250) / 3 = 168.
    // The Dark colour would have given three different components.
    EXPECT_EQ(GetButtonShadeColour(), (168u << 16) | (168u << 8) | 168u);
    QGuiApplication::setPalette(saved);
}

TEST_F(DocumentationLinkTest, DefaultBrowserComesFromMimeappsAndGetsTheAddressWithItsAnchor) {
    // Without a mimeapps.list the query fails and leaves the caller's text as it was.
    std::string command = "unchanged";
    EXPECT_FALSE(GetDefaultBrowserCommand(command));
    EXPECT_EQ(command, "unchanged");
    const fs::path record = InstallRecordingBrowser();
    ASSERT_TRUE(GetDefaultBrowserCommand(command));
    // The Exec line comes back raw, with its quotes and its %u; both are resolved later, when the
    // arguments are made.
    EXPECT_EQ(command, "\"" + (folder / "bin/record-browser").string() + "\" --new-tab %u");

    // The page has to exist, because a missing local page ends in a message box and starts
    // nothing.
    const fs::path page =
        Write("install/Documentation/KivlangReference/reference/globals-overview.html", "<html></html>");
    MessageBoxRecorder boxes;
    EXPECT_TRUE(OpenReferenceManual(ReferenceGlobal, "pi", "use"));
    const std::vector<std::string> lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "--new-tab");
    EXPECT_EQ(lines[1], "file://" + page.string() + "#term-pi#use");
    // A query part reaches the browser too.
    fs::remove(record);
    const fs::path start = Write("install/Assist/Getting Started.html", "<html></html>");
    // The file's name ends before "?": the page must be found although the link carries a query
    // and an anchor.
    EXPECT_TRUE(OpenDocumentationLink(start.string() + "?v1=2&v2=5#top", "x"));
    // The first record was removed, so this waits for the file of the second start and does not
    // read the old lines.
    EXPECT_EQ(ReadRecord(record),
              (std::vector<std::string>{
                  "--new-tab", "file://" + (folder / "install/Assist/Getting%20Started.html").string() +
                                   "?v1=2&v2=5#top"}));
    EXPECT_TRUE(boxes.Boxes().empty());
    // The browser took both pages, so the desktop's opener must not have been asked as well.
    EXPECT_TRUE(recorder.urls.empty());
}

TEST_F(DocumentationLinkTest, WithoutDefaultBrowserTheDesktopOpensThePage) {
    const fs::path page = Write("install/Documentation/KivlangReference/reference/classes/KivSeg.html", "x");
    MessageBoxRecorder boxes;
    EXPECT_TRUE(OpenReferenceManual(ReferenceClass, "KivSeg", "Mass"));
    ASSERT_EQ(recorder.urls.size(), 1u);
    // The anchor must travel as the URL's fragment. Left in the path, it would name a file that
    // does not exist.
    EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), page.string());
    EXPECT_EQ(recorder.urls[0].fragment().toStdString(), "Mass");
    EXPECT_TRUE(boxes.Boxes().empty());

    // A web page goes to the desktop as it is, query and all.
    EXPECT_TRUE(OpenDocumentationLink("https://example.org/kivano.html?fwd=doc&vers=1.2.3", "x"));
    ASSERT_EQ(recorder.urls.size(), 2u);
    EXPECT_EQ(recorder.urls[1].toString().toStdString(),
              "https://example.org/kivano.html?fwd=doc&vers=1.2.3");
}

TEST_F(DocumentationLinkTest, MissingPagesAreToldWithTheirReason) {
    const fs::path record = InstallRecordingBrowser();
    MessageBoxRecorder boxes;
    const std::string reference =
        (folder / "install/Documentation/KivlangReference/reference/classes/Nothing.html").string();
    EXPECT_FALSE(OpenReferenceManual(ReferenceClass, "Nothing", ""));
    // This step changes the reason: the first page failed because its folder was missing, the next
    // ones fail in an existing folder for want of the file.
    fs::create_directories(folder / "install/Documentation");
    OnReleaseNotes();
    OnHelpFile();
    // No address is configured in this test, so the message ends with an empty URL, without even
    // the query part.
    OnOnlineDocumentation();
    const std::string docs = (folder / "install/Documentation").string();
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "Reference Manual is not available. Path was not found.\n\nURL: " + reference,
                  "The Kivano Release Notes are not available. File was not found.\n\nURL: " + docs +
                      "/ReleaseNotes.html",
                  "Documentation is not available. File was not found.\n\nURL: " + docs + "/index.html",
                  "Online documentation is not available. File was not found.\n\nURL: "}));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(recorder.urls.empty());
}

TEST_F(DocumentationLinkTest, CommandsOpenTheirPages) {
    Write("install/Documentation/index.html", "x");
    Write("install/Documentation/Tutorials/index.html", "x");
    Write("install/Documentation/ReleaseNotes.html", "x");
    Write("install/TOPX/Documentation/index.html", "x");
    // The folder "config" is this test's XDG_CONFIG_HOME, so the online command finds its address
    // in this file.
    Write("config/Kivano/Kivano.conf",
          "[General]\nOnlineDocumentationUrl=https://kivano.example.org/kivano.html\n");
    MessageBoxRecorder boxes;
    OnDocumentationHome();
    OnTutorials();
    OnModelRepositoryDocumentation();
    OnReleaseNotes();
    OnHelpFile();
    OnOnlineDocumentation();
    // GoogleTest evaluates the streamed part only when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Texts().front();
    std::vector<std::string> opened;
    for (const QUrl& url : recorder.urls)
        opened.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString());
    const std::string install = (folder / "install").string();
    // One entry for each command, in the order of the calls. index.html appears twice because
    // SetUp made the documentation's home page the help file too.
    EXPECT_EQ(opened, (std::vector<std::string>{
                          install + "/Documentation/index.html",
                          install + "/Documentation/Tutorials/index.html",
                          install + "/TOPX/Documentation/index.html",
                          install + "/Documentation/ReleaseNotes.html",
                          install + "/Documentation/index.html",
                          "https://kivano.example.org/kivano.html?fwd=doc&vers=" +
                              GetVersionText(VersionFormatNumbers),
                      }));
}

#include "DocumentationLinksTest.moc"
