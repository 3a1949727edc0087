// Sizes scaled to the screen's resolution: the arithmetic over the usual resolutions, the
// resolution read once from Qt's offscreen screen, and the icons and cursors kept by path.

#include "gui/shell/DpiHelpers.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// Qt's application object over the offscreen platform (the tests' environment names it), and a
// fresh folder for image files.
class DpiHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override {
        application.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A 64 by 64 picture file.
    std::string WritePicture(const char* name) const {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const std::string path = (folder / name).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    std::unique_ptr<QGuiApplication> application;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-dpi");
};

} // namespace

TEST(DpiArithmeticTest, SizesScaleWithTheResolution) {
    struct Row {
        int dpi;
        int icon;   // a 16 by 16 icon
        int extra;  // the pixels a control grows by
        int cursor; // the cursor's side
    };
    const Row rows[] = {
        {96, 16, 0, 32}, {120, 20, 1, 40}, {144, 24, 2, 48}, {192, 32, 4, 64}, {288, 48, 8, 96}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dpi);
        const DpiPair dpi{row.dpi, row.dpi};
        EXPECT_EQ(ScaleForDpi(DpiSize{16, 16}, dpi), (DpiSize{row.icon, row.icon}));
        EXPECT_EQ(DpiExtraPixelsFor(dpi), row.extra);
        EXPECT_EQ(DpiCursorSizeFor(dpi), (DpiSize{row.cursor, row.cursor}));
    }
    // Each direction by its own resolution; halves round up.
    EXPECT_EQ(ScaleForDpi(DpiSize{10, 20}, DpiPair{120, 144}), (DpiSize{13, 30}));
    EXPECT_EQ(ScaleForDpi(DpiSize{7, 7}, DpiPair{96, 110}), (DpiSize{7, 8}));
    // The extra pixels follow the vertical resolution only.
    EXPECT_EQ(DpiExtraPixelsFor(DpiPair{288, 96}), 0);
}

TEST_F(DpiHelpersTest, TheScreenIsReadOnce) {
    EXPECT_EQ(GetScreenDpi(), (DpiPair{96, 96}));
    EXPECT_EQ(GetScreenDpi(), (DpiPair{96, 96}));
    EXPECT_EQ(ScaleForDpi(DpiSize{16, 16}), (DpiSize{16, 16}));
    EXPECT_EQ(GetDpiExtraPixels(), 0);
    EXPECT_EQ(GetScreenDpiReadCount(), 1);
}

TEST_F(DpiHelpersTest, AnIconIsKeptByItsPath) {
    const std::string path = WritePicture("icon.png");
    const QIcon* first = LoadDpiScaledIcon(path, DpiSize{16, 16});
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(first->isNull());
    // Cut down to the size asked first (16 by 16 at the offscreen screen's 96 dots per inch).
    EXPECT_EQ(first->availableSizes(), QList<QSize>{QSize(16, 16)});
    EXPECT_EQ(LoadDpiScaledIcon(path, DpiSize{32, 32}), first);
}

TEST_F(DpiHelpersTest, AMissingIconIsTriedAgain) {
    const std::string path = (folder / "later.png").string();
    EXPECT_EQ(LoadDpiScaledIcon(path, DpiSize{16, 16}), nullptr);
    WritePicture("later.png");
    const QIcon* icon = LoadDpiScaledIcon(path, DpiSize{16, 16});
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->isNull());
}

TEST_F(DpiHelpersTest, ACursorTakesTheCursorSize) {
    const std::string path = WritePicture("cursor.png");
    const QCursor* cursor = LoadDpiScaledCursor(path, 4, 6);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(cursor->hotSpot(), QPoint(4, 6));
    EXPECT_EQ(LoadDpiScaledCursor(path, 0, 0), cursor);
    EXPECT_EQ(LoadDpiScaledCursor((folder / "none.png").string(), 0, 0), nullptr);
}
