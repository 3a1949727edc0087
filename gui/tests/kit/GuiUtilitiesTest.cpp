// Message routes of the Copy command and the small window helpers: colours, backgrounds, files,
// pixels and panes that lie off every screen.

#include "gui/kit/GuiUtilities.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/Messages.h"
#include "gui/tests/kit/FrameTestSupport.h"

#include <QClipboard>
#include <QDockWidget>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One row of the table. What run returns is compared with handled; the journal shows which
// handlers ran and in which order.
struct RouteCase {
    const char* name;
    // Registers routes into the owners, writing what ran into the journal; then dispatches.
    std::function<bool(Messages&, Messages&, std::vector<std::string>&)> run;
    bool handled;
    std::vector<std::string> journal;
    // Counted while both owners still live, so it shows that dispatching leaves the routes
    // registered.
    int routesLeft;
};

TEST(GuiUtilitiesTest, CopyRoutes) {
    // Only the addresses matter: they stand for two different windows.
    int windowA = 0, windowB = 0;
    // Builds a route callback. The journal is captured by reference and must outlive the route;
    // name and result are copied. A result of 1 ends the walk, 0 lets it go on.
    const auto handler = [](std::vector<std::string>& journal, std::string name, int result) {
        return [&journal, name, result](unsigned int id) {
            journal.push_back(name + ":" + std::to_string(id));
            return result;
        };
    };
    const std::vector<RouteCase> cases = {
        {"the later route first; its success ends the walk",
         [&](Messages& first, Messages& second, std::vector<std::string>& journal) {
             // Both handlers would succeed, so the missing "early" entry proves that the walk
             // stopped after the later route.
             Messages::Add(first, WmCommand, IdEditCopy, handler(journal, "early", 1));
             Messages::Add(second, WmCommand, IdEditCopy, handler(journal, "late", 1));
             return DispatchMessageRoutes(WmCommand, IdEditCopy, &windowA);
         },
         true,
         {"late:57634"},
         2},
        {"a route that does not handle passes on to the earlier one",
         [&](Messages& first, Messages& second, std::vector<std::string>& journal) {
             Messages::Add(first, WmCommand, IdEditCopy, handler(journal, "early", 1));
             Messages::Add(second, WmCommand, IdEditCopy, handler(journal, "late", 0));
             return DispatchMessageRoutes(WmCommand, IdEditCopy, &windowA);
         },
         true,
         {"late:57634", "early:57634"},
         2},
        {"a window filter keeps the route from other windows",
         [&](Messages& first, Messages&, std::vector<std::string>& journal) {
             // The last argument ties the route to windowA. The dispatch for windowB must leave no
             // entry, hence a single "filtered:57634" for two dispatches.
             Messages::Add(first, WmCommand, IdEditCopy, handler(journal, "filtered", 1), &windowA);
             const bool other = DispatchMessageRoutes(WmCommand, IdEditCopy, &windowB);
             const bool own = DispatchMessageRoutes(WmCommand, IdEditCopy, &windowA);
             return !other && own;
         },
         true,
         {"filtered:57634"},
         1},
        {"only the low 16 bits of the first parameter are the command; other commands pass by",
         [&](Messages& first, Messages&, std::vector<std::string>& journal) {
             Messages::Add(first, WmCommand, IdEditCopy, handler(journal, "copy", 1));
             const bool other = DispatchMessageRoutes(WmCommand, CommandId::EditCut, &windowA);
             const bool otherMessage = DispatchMessageRoutes(WmCommand + 1, IdEditCopy, &windowA);
             // (1 << 16) | 57634 is 123170. Its low 16 bits are 57634 again, and that is the id
             // the handler receives. The && reaches this dispatch only after the two others were
             // turned down.
             return !other && !otherMessage &&
                    DispatchMessageRoutes(WmCommand, (1ull << 16) | IdEditCopy, &windowA);
         },
         true,
         {"copy:57634"},
         1},
        {"nobody with the focus: nobody handles it",
         [&](Messages& first, Messages& second, std::vector<std::string>& journal) {
             Messages::Add(first, WmCommand, IdEditCopy, handler(journal, "a", 0));
             Messages::Add(second, WmCommand, IdEditCopy, handler(journal, "b", 0));
             return DispatchMessageRoutes(WmCommand, IdEditCopy, &windowA);
         },
         false,
         {"b:57634", "a:57634"},
         2},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block because the handlers refer to it until their owners
        // end.
        std::vector<std::string> journal;
        {
            // The block ends both owners before the last count. The count spans owners, so a route
            // left over would also disturb the next row.
            Messages first;
            Messages second;
            EXPECT_EQ(c.run(first, second, journal), c.handled);
            EXPECT_EQ(GetMessageRouteCount(), c.routesLeft);
        }
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(GetMessageRouteCount(), 0);
    }
}

TEST(GuiUtilitiesTest, EndingMessagesRemovesExactlyItsRoutes) {
    Messages kept;
    int calls = 0;
    // The comma operator counts the call and then returns 1, so the route reports success.
    Messages::Add(kept, WmCommand, IdEditCopy, [&calls](unsigned int) { return ++calls, 1; });
    {
        Messages gone;
        // Same message and command as the route of kept: removal by these values instead of by
        // owner would take that one away too.
        Messages::Add(gone, WmCommand, IdEditCopy, [](unsigned int) { return 1; });
        Messages::Add(gone, WmCommand, 100, [](unsigned int) { return 1; });
        EXPECT_EQ(gone.GetRouteCount(), 2);
        EXPECT_EQ(GetMessageRouteCount(), 3);
    }
    EXPECT_EQ(kept.GetRouteCount(), 1);
    // Had the route of gone survived, it would have run first as the later one and ended the walk,
    // and calls would still be 0.
    EXPECT_TRUE(DispatchMessageRoutes(WmCommand, IdEditCopy, nullptr));
    EXPECT_EQ(calls, 1);
}

// With the weights 0.299, 0.587 and 0.114, (255, 232, 166) gives 76.25 + 136.18 + 18.92 = 231.35.
// The greys 186 and 187 pin the border: white text at 186, black at 187.
TEST(GuiUtilitiesTest, ContrastTextColor) {
    struct Case {
        RgbColor background;
        RgbColor text;
    };
    // Luma of (255, 232, 166) is 231.4; of navy 14.6; (186, 186, 186) is exactly 186 and not above.
    const std::vector<Case> cases = {{{255, 232, 166}, {0, 0, 0}},       {{0, 0, 128}, {255, 255, 255}},
                                     {{255, 255, 255}, {0, 0, 0}},       {{0, 0, 0}, {255, 255, 255}},
                                     {{186, 186, 186}, {255, 255, 255}}, {{187, 187, 187}, {0, 0, 0}}};
    for (const Case& c : cases)
        EXPECT_EQ(ContrastTextColor(c.background), c.text)
            << c.background.red << "," << c.background.green << "," << c.background.blue;
}

TEST(GuiUtilitiesTest, FilesAndTexts) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-utilities");
    const std::filesystem::path file = folder / "a.kiv";
    // The temporary stream closes at the end of the statement, so the file is written out before
    // it is looked for.
    std::ofstream(file) << "x";
    EXPECT_TRUE(FileExists(file.string()));
    EXPECT_FALSE(FileExists(folder.string()));
    EXPECT_FALSE(FileExists((folder / "missing.kiv").string()));
    std::filesystem::remove_all(folder);
    // C3 BC decodes to 3 * 64 + 0x3C = 0xFC, and C3 9F to 0xDF.
    EXPECT_EQ(Utf8ToWideString("Gr\xC3\xBC\xC3\x9F"), u"Gr\u00FC\u00DF");
    // FF cannot occur in UTF-8. It becomes the replacement character instead of being dropped.
    EXPECT_EQ(Utf8ToWideString("a\xFF"), u"a\uFFFD");
    // The expected text takes strerror's own wording, so platform and locale do not matter.
    EXPECT_EQ(FormatLastErrorText("Cannot open", ENOENT),
              std::string("Cannot open\n\n") + std::strerror(ENOENT));
}

// A suite of its own, since GoogleTest does not allow TEST and TEST_F under one suite name.
class GuiUtilitiesWidgetTest : public frametest::WidgetTest {};

TEST_F(GuiUtilitiesWidgetTest, FillWindowBackgroundPaintsNothingForAnEmptyRectangle) {
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(qRgb(1, 2, 3));
    {
        // The block ends the painter before the pixels are read and before the next painter opens
        // the same image, which takes one at a time.
        QPainter painter(&image);
        EXPECT_FALSE(FillWindowBackground(painter, QRect(2, 2, 0, 5)));
        EXPECT_FALSE(FillWindowBackground(painter, QRect(2, 2, 5, 0)));
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(1, 2, 3));
    {
        QPainter painter(&image);
        EXPECT_TRUE(FillWindowBackground(painter, QRect(2, 2, 3, 3)));
    }
    const QColor base = QGuiApplication::palette().color(QPalette::Base);
    // The rectangle covers 2 to 4 in both directions: (3, 3) lies inside, (5, 5) is the first
    // pixel past its corner.
    EXPECT_EQ(image.pixel(3, 3), base.rgb());
    EXPECT_EQ(image.pixel(5, 5), qRgb(1, 2, 3));
}

TEST_F(GuiUtilitiesWidgetTest, PixelsAndClipboard) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    int seenWidth = 0, seenHeight = 0;
    // The callback takes the height before the width. An image of 3 by 2 shows a mix-up that a
    // square one would hide.
    EXPECT_TRUE(ProcessBitmapPixels(image, [&](std::uint32_t* pixels, int height, int width) {
        seenWidth = width;
        seenHeight = height;
        // Index 3 * 2 - 1 = 5 is row 1, column 2: the pixel read back below as (2, 1).
        pixels[width * height - 1] = qRgb(200, 100, 50);
    }));
    EXPECT_EQ(seenWidth, 3);
    EXPECT_EQ(seenHeight, 2);
    EXPECT_EQ(image.pixel(2, 1), qRgb(200, 100, 50));
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
    QImage empty;
    EXPECT_FALSE(ProcessBitmapPixels(empty, [](std::uint32_t*, int, int) { FAIL(); }));

    CopyToClipboard("Main.Model.Seg");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Main.Model.Seg");
}

TEST_F(GuiUtilitiesWidgetTest, FocusAndPanes) {
    QMainWindow frame;
    frame.resize(400, 300);
    // The frame owns the pane and the edits as their parent, so nothing here deletes them.
    auto* pane = new QDockWidget("Output", &frame);
    auto* edit = new QLineEdit(pane);
    pane->setWidget(edit);
    frame.addDockWidget(Qt::LeftDockWidgetArea, pane);
    auto* other = new QLineEdit(&frame);
    frame.setCentralWidget(other);
    EXPECT_FALSE(IsWindowShown(pane));
    EXPECT_FALSE(IsWindowShown(nullptr));
    frame.show();
    // The 60 seconds are an upper limit; the wait ends as soon as the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 60000));
    frame.activateWindow();
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 60000));
    EXPECT_FALSE(WindowHasFocus(pane));
    EXPECT_TRUE(WindowHasFocus(other));

    // Nobody sets the focus on edit here: showing the pane must bring it there. The pane then
    // counts as focused through its child.
    ShowPaneOnScreen(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 60000));
    EXPECT_TRUE(WindowHasFocus(pane));
    HidePane(pane);
    EXPECT_FALSE(IsWindowShown(pane));
    EXPECT_FALSE(WindowHasFocus(pane));

    // A floating pane left where no screen is comes back to (20, 20) with its size.
    ShowAndActivatePane(pane);
    // Floating comes first, because the frame's layout sets the geometry of a docked pane and
    // would override the size and place given below.
    pane->setFloating(true);
    pane->resize(150, 120);
    pane->move(-30000, -30000);
    // Read back instead of assumed to be 150 by 120, since the widget's own limits may change it.
    const QSize size = pane->size();
    ShowPaneOnScreen(pane);
    EXPECT_EQ(pane->pos(), QPoint(20, 20));
    EXPECT_EQ(pane->size(), size);
    // One on the screen stays.
    pane->move(100, 80);
    ShowPaneOnScreen(pane);
    EXPECT_EQ(pane->pos(), QPoint(100, 80));
}

} // namespace
