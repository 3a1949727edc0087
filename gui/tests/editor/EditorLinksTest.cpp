// The editor's links: the double-click token, directives followed to their files, "Locate in
// Model Tree" (F12) and "Help" (F1) on a loaded fixture model, and the selection dialogs that
// resolve several answers.

#include "gui/editor/EditorLinks.h"
#include "Kivlang/KivObject.h"
#include "gui/editor/CScriptTokenSelectionDlg.h"
#include "gui/editor/SelectionDialogs.h"
#include "gui/editor/SelectionPopups.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/editor/EditorTestSupport.h"

#include <QDesktopServices>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

namespace fs = std::filesystem;
using editortest::EditorTest;

// Records the addresses that Qt hands to the desktop.
class EditorUrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, given as the string "Open", so it has to stay a
    // slot with a single QUrl argument. A rename here must be repeated in SetUp, where the
    // compiler would not notice a mismatch.
    void Open(const QUrl& url) { urls.push_back(url); }
};

// The fixture model: a folder with a value, a line that expands a class template twice (each
// expansion's member named there) and a function call.
const char* const FixtureModel =
    "#class_template Box(Size = 2) {\n"                                         // 1
    "  #var KivVar Inner = Size;\n"                                             // 2
    "};\n"                                                                      // 3
    "Main = {\n"                                                                // 4
    "  KivFolder Arm = {\n"                                                     // 5
    "    KivVar Length = 1.5e-3;\n"                                             // 6
    "  };\n"                                                                    // 7
    "  Box B1(Size = 3) = { Inner = 5; }; Box B2(Size = 4) = { Inner = 6; };\n" // 8
    "  KivFolder Other = { };\n"                                                // 9
    "\n"                                                                        // 10
    "  KivFloat Tip = linspace(0, 1, 3);\n"                                     // 11
    "};\n";                                                                     // 12

// Each test gets the editor from EditorTest plus a handler that catches file addresses, so a
// followed link to a page is recorded and no browser starts. The static helpers work on byte
// offsets into the view's text.
class EditorLinksTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // This comes after the base SetUp and is undone in the opposite order. Just the "file"
        // scheme is redirected; addresses of other schemes would still go to the desktop.
        QDesktopServices::setUrlHandler("file", &urls, "Open");
    }
    void TearDown() override {
        // The registration holds for the whole process while the recorder lives only as long as
        // this fixture, so it is taken back here.
        QDesktopServices::unsetUrlHandler("file");
        EditorTest::TearDown();
    }
    // Puts the caret into the text at the first character of `at` plus `offset`.
    static void CaretAt(CExpScriptView& view, const std::string& at, int offset = 0) {
        // The first match counts, so `at` must be long enough to be unique or the wanted place
        // must come first. The byte offset serves directly as a Scintilla position, which also
        // counts bytes.
        const std::size_t position = view.GetAllText().find(at);
        // A failed ASSERT returns from this helper only; the calling test goes on with the caret
        // where it was.
        ASSERT_NE(position, std::string::npos) << at;
        view.SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION,
                           static_cast<unsigned long>(position) + offset);
    }
    static std::string Selected(CExpScriptView& view) { return view.selectedText().toStdString(); }
    // The model's file opened in the editor, with the model loaded when asked.
    CExpScriptView* OpenFixture(bool load) {
        // Both branches have to leave the text in model.kiv, because the editor reads it from that
        // file below.
        if (load) {
            const auto failure = LoadModelText(FixtureModel);
            // EXPECT is used since ASSERT cannot stand in a function that returns a value. The
            // streamed text is evaluated only on failure, so an empty `failure` is not
            // dereferenced.
            EXPECT_FALSE(failure.has_value()) << failure->ToString();
        } else {
            Write("model.kiv", FixtureModel);
        }
        CScriptDocument* document = OpenScriptFile((folder / "model.kiv").string());
        // Null when the file could not be opened; callers check it before they use the view.
        return document ? document->GetFirstScriptView() : nullptr;
    }

    EditorUrlRecorder urls;
};

TEST_F(EditorLinksTest, TheTokenPatternTakesNumbersRunsWordsAndSingleCharacters) {
    struct Case {
        const char* text;
        bool token;
    };
    // The whole text has to be one token: "1.5e-3x" fails although it starts with a number. "=="
    // passes as a run of operator characters, while "{}" fails because a brace stands alone. Empty
    // text counts as a token.
    const Case cases[] = {{"1.5e-3", true}, {"-2", true},  {"abc_1", true}, {"==", true}, {"{", true},
                          {"a b", false},   {"{}", false}, {"a=", false},   {"", true},   {"1.5e-3x", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsEditorToken(c.text), c.token) << c.text;
}

TEST_F(EditorLinksTest, ADoubleClickSelectsTheWholeToken) {
    CExpScriptView* view = Open("x = 1.5e-3 == y; a = {b};\n");
    ASSERT_NE(view, nullptr);
    struct Case {
        std::string at;
        int offset;
        std::string selected;
    };
    // In the text "1.5e-3" starts at 4, so offset 2 is position 6, on the "5", and offset 5 is
    // position 9, on the "3" behind the minus sign. Both must give the whole number, so neither
    // the point nor the sign in the exponent may split it. "{" and "b" touch and still stay
    // separate.
    const Case cases[] = {
        {"1.5e-3", 2, "1.5e-3"}, {"1.5e-3", 5, "1.5e-3"}, {"==", 1, "=="}, {"{b}", 0, "{"}, {"b}", 0, "b"}};
    for (const Case& c : cases) {
        const int position = static_cast<int>(view->GetAllText().find(c.at)) + c.offset;
        SelectTokenAt(*view, position);
        EXPECT_EQ(Selected(*view), c.selected) << c.at << "+" << c.offset;
    }
    // Through the mouse: a double click on the number.
    const int position = static_cast<int>(view->GetAllText().find("5e"));
    // Scintilla gives the top left corner of the character at that position. The 2 and 4 pixels
    // move the point inside the character, so the click does not fall on the border with its
    // neighbour.
    const QPoint point(static_cast<int>(view->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL,
                                                            static_cast<long>(position))) +
                           2,
                       static_cast<int>(view->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL,
                                                            static_cast<long>(position))) +
                           4);
    // The event goes to the viewport because the point is relative to the text area, not to the
    // whole widget.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(Selected(*view), "1.5e-3");
}

TEST_F(EditorLinksTest, DirectivesOpenTheirFiles) {
    // A file of the same relative name in the root folder, there to be passed over: the directive
    // stands in sub/main.kiv, so its name must be resolved from sub/.
    const fs::path part = Write("parts/a.kiv", "// a\n");
    Write("page.html", "<html></html>");
    const std::string text = "#include \"parts/a.kiv\"\n"
                             "#include \"<Lib>/b.kiv\"\n"
                             "#import \"page.html\"\n"
                             "#include \"parts/a.kiv\n"
                             "x = \"parts/a.kiv\";\n";
    MessageBoxRecorder boxes;
    CExpScriptView* view = Open(text, "sub/main.kiv");
    ASSERT_NE(view, nullptr);
    // Written after the view was opened, so the name has to be looked up when the link is
    // followed, not when the text is read.
    Write("sub/parts/a.kiv", "// sub a\n");
    CScriptDocument* main = &view->GetDocument();

    // The text "parts/a.kiv" occurs three times; the following line is part of the pattern to pin
    // down the first directive.
    CaretAt(*view, "parts/a.kiv\"\n#include \"<", 3);
    OpenIncludeAtCaret(*view);
    ASSERT_EQ(GetOpenScriptDocuments().size(), 2u);
    EXPECT_EQ(GetActiveScriptDocument()->GetFilePath(), (folder / "sub/parts/a.kiv").string());
    EXPECT_NE(part.string(), GetActiveScriptDocument()->GetFilePath());

    main->Activate();
    // No model is loaded in this test, so nothing defines Lib: the include ends in a message and
    // no document opens.
    CaretAt(*view, "<Lib>", 2);
    OpenIncludeAtCaret(*view);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Include path : '<Lib>/b.kiv' cannot be evaluated; the model "
                                       "may need to be loaded.\n"});

    // The page was written in the root folder only, yet the address expected below lies in sub/.
    // An import's name is joined to the folder of the file that holds it and handed to the desktop
    // without a file being needed there.
    CaretAt(*view, "page.html", 1);
    OpenIncludeAtCaret(*view);
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(QString::fromStdString((folder / "sub/page.html").string())));

    // Without its closing quote, or outside a directive: nothing.
    CaretAt(*view, "a.kiv\nx", 1);
    // The pattern used for the caret, with the line break and the "x" after it, matches only the
    // directive whose quote is left open.
    OpenIncludeAtCaret(*view);
    CaretAt(*view, "parts/a.kiv\";\n", 2);
    OpenIncludeAtCaret(*view);
    // The three counts are the same as before these two calls: no document, no message and no
    // address was added.
    EXPECT_EQ(GetOpenScriptDocuments().size(), 2u);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(urls.urls.size(), 1u);

    // A double click on the name follows it too.
    main->Activate();
    // The include is open already, so everything is closed first; otherwise the check at the end
    // could not tell a newly followed link from the earlier one.
    CloseAllScriptDocuments();
    view = Open(text, "sub/main.kiv");
    // The first "a.kiv" starts at position 16, inside the first directive's quotes. Selecting the
    // token there also opens the include, which then becomes the active document.
    SelectTokenAt(*view, static_cast<int>(view->GetAllText().find("a.kiv")));
    EXPECT_EQ(GetActiveScriptDocument()->GetFilePath(), (folder / "sub/parts/a.kiv").string());
}

TEST_F(EditorLinksTest, AnIncludeThroughAPathDefinitionOfTheLoadedModel) {
    const fs::path lib = Write("lib/b.kiv", "// b\n");
    // The counterpart of the message in the test before: with the model loaded, <Lib> evaluates to
    // "lib", taken from the model's folder, and the include leads to lib/b.kiv.
    const auto failure = LoadModelText("#path Lib \"lib\"\n#include \"<Lib>/b.kiv\"\nMain = { };\n");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    MessageBoxRecorder boxes;
    CScriptDocument* document = OpenScriptFile((folder / "model.kiv").string());
    ASSERT_NE(document, nullptr);
    CExpScriptView& view = *document->GetFirstScriptView();
    CaretAt(view, "<Lib>", 1);
    OpenIncludeAtCaret(view);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Texts()[0];
    EXPECT_EQ(GetActiveScriptDocument()->GetFilePath(), lib.string());
}

TEST_F(EditorLinksTest, LocateShowsTheObjectsAtTheCaret) {
    std::vector<std::string> shown;
    // Objects to be shown arrive in this hook instead of a real tree, and their full names are
    // kept in the order in which they were shown.
    ScopedModelTreeHooks tree(
        {[&](KivObject& object) { shown.push_back(KivObject::GetCompleteName(&object)); }});
    MessageBoxRecorder boxes;
    {
        CExpScriptView* view = OpenFixture(false);
        ASSERT_NE(view, nullptr);
        CaretAt(*view, "Length");
        QTest::keyClick(view, Qt::Key_F12);
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"Model tree not yet constructed.\nThe model may need to be "
                                           "loaded.\n"});
        // The second argument is the answer while no model is loaded, as these two lines show.
        // With a model the search at the caret decides: further down, false still gives true on
        // "Length", and true still gives false on the blank line.
        EXPECT_FALSE(LocateInModelTreeEnabled(*view, false));
        EXPECT_TRUE(LocateInModelTreeEnabled(*view, true));
        CloseAllScriptDocuments();
    }
    CExpScriptView* view = OpenFixture(true);
    ASSERT_NE(view, nullptr);
    CaretAt(*view, "Length", 3);
    QTest::keyClick(view, Qt::Key_F12);
    EXPECT_EQ(shown, std::vector<std::string>{"Main.Arm.Length"});
    EXPECT_TRUE(LocateInModelTreeEnabled(*view, false));

    // A blank line.
    shown.clear();
    view->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION,
                        view->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, 9UL));
    QTest::keyClick(view, Qt::Key_F12);
    EXPECT_TRUE(shown.empty());
    // The recorder still holds the message from the unloaded model, so only the last text is
    // compared.
    EXPECT_EQ(boxes.Texts().back(),
              "No object found at the cursor location.\nPlease place the cursor in an object.\n");
    EXPECT_FALSE(LocateInModelTreeEnabled(*view, true));

    // A line that expands a class template twice, on the name of the expansions' member: the
    // dialog lists both, the first selected, and moving to the second shows it.
    CaretAt(*view, "Inner = 5", 2);
    std::vector<std::string> listed;
    // Neither a row nor Qt's -1 for "no current row", so a callback that never ran cannot pass for
    // a valid answer.
    int selectedRow = -2;
    // F12 opens a modal dialog and does not return until it closes. The callback therefore has to
    // be queued before the key is sent; it then runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CObjectSelectionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QListWidget* list = dialog->GetList();
        for (int row = 0; row < list->count(); ++row)
            listed.push_back(list->item(row)->text().toStdString());
        selectedRow = list->currentRow();
        // Row 0 is selected from the start, but that alone shows nothing; an object is shown when
        // the selection moves.
        EXPECT_TRUE(shown.empty());
        list->setCurrentRow(1);
        // Rejecting ends the modal loop and lets the key press return. It does not take back what
        // was shown, so B2's member is still the one entry checked below.
        dialog->reject();
    });
    QTest::keyClick(view, Qt::Key_F12);
    EXPECT_EQ(listed, (std::vector<std::string>{"Main.B1.Inner", "Main.B2.Inner"}));
    EXPECT_EQ(selectedRow, 0);
    EXPECT_EQ(shown, std::vector<std::string>{"Main.B2.Inner"});
}

TEST_F(EditorLinksTest, HelpOpensTheReferencePageOfTheWordAtTheCaret) {
    std::vector<std::string> pages;
    // In place of opening a page, the hook builds its address and reports success. The two empty
    // arguments leave the front of the address open, which is why the checks compare only its end.
    ScopedEditorLinkHooks hooks({[&](int kind, std::string name, std::string anchor) {
                                     pages.push_back(ReferenceManualAddress("", "", kind, name, anchor));
                                     return true;
                                 },
                                 {}});
    std::vector<std::string> shown;
    ScopedModelTreeHooks tree(
        {[&](KivObject& object) { shown.push_back(KivObject::GetCompleteName(&object)); }});
    MessageBoxRecorder boxes;
    CExpScriptView* view = OpenFixture(false);
    ASSERT_NE(view, nullptr);
    // A class name needs no loaded model: its page is found from the word alone.
    CaretAt(*view, "KivFolder", 4);
    QTest::keyClick(view, Qt::Key_F1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].ends_with("/reference/classes/KivFolder.html")) << pages[0];
    CloseAllScriptDocuments();

    view = OpenFixture(true);
    ASSERT_NE(view, nullptr);
    CaretAt(*view, "linspace", 8); // the caret at the word's end
    QTest::keyClick(view, Qt::Key_F1);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[1].ends_with("/reference/functions/linspace.html")) << pages[1];

    // The name of an object in the model leads to the page of its class, KivVar, with the object's
    // own name as the anchor. The object is also shown in the tree; the single entry in `shown`
    // proves that the help for "linspace" showed nothing.
    CaretAt(*view, "Length", 2);
    QTest::keyClick(view, Qt::Key_F1);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[2].ends_with("/reference/classes/KivVar.html#Length")) << pages[2];
    EXPECT_EQ(shown, std::vector<std::string>{"Main.Arm.Length"});

    // The word is added in the editor only, so it is neither an object of the loaded model nor a
    // name in the manual. No page opens and the message names the word.
    view->SetAllText(view->GetAllText() + "xyz;\n");
    CaretAt(*view, "xyz", 1);
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_EQ(pages.size(), 3u);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Unable to find the object 'xyz' in the Kivlang Reference "
                                       "Manual."});
}

TEST_F(EditorLinksTest, SelectionDialogsOpenLocationsAndAnswerTheirIndex) {
    const fs::path a = Write("a.kiv", "a1;\na2;\na3;\n");
    const fs::path b = Write("b.kiv", "b1;\nb2;\n");
    // A location is the path followed by the line in parentheses, with these exact blanks; the
    // dialog reads both parts back from the text.
    const std::vector<std::string> locations = {a.string() + " ( 2 )", b.string() + " ( 1 )"};
    {
        // The dialog is never run here. Moving the row in its list is enough to open a location,
        // without OK.
        CScriptTokenSelectionDlg dialog(locations);
        ASSERT_EQ(dialog.GetList()->count(), 2);
        EXPECT_EQ(dialog.GetList()->currentRow(), 0);
        EXPECT_TRUE(GetOpenScriptDocuments().empty()); // nothing opens before the selection moves
        dialog.GetList()->setCurrentRow(1);
        ASSERT_NE(GetActiveScriptDocument(), nullptr);
        EXPECT_EQ(GetActiveScriptDocument()->GetFilePath(), b.string());
        dialog.GetList()->setCurrentRow(0);
        EXPECT_EQ(GetActiveScriptDocument()->GetFilePath(), a.string());
        EXPECT_EQ(GetActiveScriptDocument()->GetFirstScriptView()->GetCaretLine(), 2);
    }
    const std::vector<std::string> files = {"one", "two", "three"};
    struct Case {
        int moveTo; // -1: no move
        bool ok;
        int result;
        int index;
    };
    // Without a move OK answers 0, the row selected at the start. After Escape the index is still
    // the row moved to, 1, so the index alone does not tell OK from Cancel.
    const Case cases[] = {
        {2, true, KivDialog::IdOk, 2}, {-1, true, KivDialog::IdOk, 0}, {1, false, KivDialog::IdCancel, 1}};
    for (const Case& c : cases) {
        CFileSelectionDlg dialog(files);
        // Queued before DoModal, which blocks until the dialog closes. The references to `dialog`
        // and `c` stay valid because the callback runs within that call.
        QTimer::singleShot(0, [&] {
            if (c.moveTo >= 0)
                dialog.GetList()->setCurrentRow(c.moveTo);
            if (c.ok)
                QTest::keyClick(dialog.GetList(), Qt::Key_Return);
            else
                QTest::keyClick(dialog.GetList(), Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.DoModal(), c.result);
        // The caller takes the index only on OK.
        EXPECT_EQ(dialog.GetSelectedIndex(), c.index);
    }
}

TEST_F(EditorLinksTest, TheRoomsBelowTheEditorChooseThroughItsDialogs) {
    std::vector<std::string> shown;
    ScopedModelTreeHooks tree(
        {[&](KivObject& object) { shown.push_back(KivObject::GetCompleteName(&object)); }});
    MessageBoxRecorder boxes;
    CExpScriptView* view = OpenFixture(true);
    ASSERT_NE(view, nullptr);
    CaretAt(*view, "Inner = 5", 2);
    // Both expansions stand on one line and each has a member Inner, so one caret position gives
    // two objects. They are reused below for the cases with several, one and no dialog.
    const std::vector<KivObject*> objects = FindObjectsAtCaret(*view);
    ASSERT_EQ(objects.size(), 2u);

    // Several objects: the editor's object list, each object shown as the selection moves.
    std::vector<std::string> listed;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CObjectSelectionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (int row = 0; row < dialog->GetList()->count(); ++row)
            listed.push_back(dialog->GetList()->item(row)->text().toStdString());
        dialog->GetList()->setCurrentRow(1);
        dialog->reject();
    });
    ShowObjectsInModelTree(objects);
    EXPECT_EQ(listed, (std::vector<std::string>{"Main.B1.Inner", "Main.B2.Inner"}));
    EXPECT_EQ(shown, std::vector<std::string>{"Main.B2.Inner"});
    // One object is shown at once.
    ShowObjectsInModelTree({objects[0]});
    EXPECT_EQ(shown.back(), "Main.B1.Inner");

    // A choice among texts: the editor's file list answers the index on OK, -1 on Cancel.
    const std::vector<std::string> texts = {"Main", "Arm", "Leg"};
    struct Case {
        int moveTo;
        Qt::Key key;
        int answer;
    };
    // Unlike the dialog's own index, the answer turns a cancelled choice into -1: Escape on row 1
    // gives -1, not 1.
    const Case cases[] = {{2, Qt::Key_Return, 2}, {1, Qt::Key_Escape, -1}};
    for (const Case& c : cases) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CFileSelectionDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->GetList()->setCurrentRow(c.moveTo);
            QTest::keyClick(dialog->GetList(), c.key);
        });
        EXPECT_EQ(ChooseAmongTexts(texts), c.answer) << c.moveTo;
    }
    // With no texts there is nothing to choose, and the answer is the same -1 as for Cancel,
    // without a dialog.
    EXPECT_EQ(ChooseAmongTexts({}), -1);

    // Several source locations: the location dialog, which opens each one chosen; one location
    // opens at once.
    const fs::path a = Write("a.kiv", "a1;\na2;\n");
    const fs::path b = Write("b.kiv", "b1;\n");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CScriptTokenSelectionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetLocations().size(), 2u);
        // Moving to row 1 opens b.kiv straight away, so it stays the active document although the
        // dialog is then rejected.
        dialog->GetList()->setCurrentRow(1);
        dialog->reject();
    });
    OpenSourceLocations({a.string() + " ( 2 )", b.string() + " ( 1 )"});
    EXPECT_EQ(GetActiveScriptDocument()->GetFilePath(), b.string());
    OpenSourceLocations({a.string() + " ( 2 )"});
    EXPECT_EQ(GetActiveScriptDocument()->GetFilePath(), a.string());
    EXPECT_EQ(GetActiveScriptDocument()->GetFirstScriptView()->GetCaretLine(), 2);

    // Without the editor's dialogs: the first object is shown, and no text is chosen.
    {
        // Empty hooks replace the editor's dialogs within this block, so the two calls below have
        // to answer without asking.
        ScopedSelectionPopupHooks none({});
        ShowObjectsInModelTree(objects);
        EXPECT_EQ(shown.back(), "Main.B1.Inner");
        EXPECT_EQ(ChooseAmongTexts(texts), -1);
    }
    // None of the choices above, cancelled ones included, may raise a message.
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace

#include "EditorLinksTest.moc"
