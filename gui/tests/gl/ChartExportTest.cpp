// The chart's exports on a chart pane that plots the pendulum's recorded hinge angle (under
// Xvfb): "Export Chart" driven through its dialog to text and comma-separated tables that numpy
// reads back to the closed form whatever the user's locale, a cancelled dialog and a folder that
// takes no files; "As text" on the clipboard in the user's number format; the Python chart's
// script rewritten in the local settings folder, started, and run by Python to its end.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"

#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivValue.h"
#include "zep/output/WriteImageFile.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>

#include <clocale>
#include <cstdlib>

namespace {

using namespace viewgltest;

constexpr const char* kExportedAngle = "Main.Study.Output.Hinge.Pos";

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Chooses the path in the "Export Chart" dialog once it is open, typed as a user does, or
// cancels it with an empty path.
class ExportDialogAnswer : public enginetest::ModalResponder {
public:
    explicit ExportDialogAnswer(std::filesystem::path path)
        : enginetest::ModalResponder("QFileDialog", [path](QWidget* widget) {
              auto* dialog = static_cast<QFileDialog*>(widget);
              EXPECT_EQ(dialog->windowTitle().toStdString(), "Export Chart");
              if (path.empty()) {
                  dialog->reject();
                  return;
              }
              dialog->setDirectory(QString::fromStdString(path.parent_path().string()));
              if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
                  edit->setText(QString::fromStdString(path.filename().string()));
              static_cast<QDialog*>(dialog)->accept();
              if (dialog->isVisible())
                  static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
          }) {}
};

// Chooses a file type in the "Export Chart" dialog's type box with the keyboard, as a user does,
// and types a name without an extension.
class TypedExportAnswer : public enginetest::ModalResponder {
public:
    TypedExportAnswer(std::filesystem::path folder, QString name, QString filter)
        : enginetest::ModalResponder("QFileDialog", [folder, name, filter](QWidget* widget) {
              auto* dialog = static_cast<QFileDialog*>(widget);
              dialog->setDirectory(QString::fromStdString(folder.string()));
              auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
              ASSERT_NE(types, nullptr);
              const int wanted = types->findText(filter);
              ASSERT_GE(wanted, 0) << filter.toStdString();
              types->setFocus();
              for (int i = 0; i < 10 && types->currentIndex() != wanted; ++i)
                  QTest::keyClick(types, types->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
              EXPECT_EQ(types->currentIndex(), wanted);
              if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                  edit->clear();
                  QTest::keyClicks(edit, name);
                  QTest::keyClick(edit, Qt::Key_Return);
              }
              if (dialog->isVisible())
                  static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
          }) {}
};

// A German user locale, made with localedef into a folder of the test's own and named by
// LC_ALL, as the desktop's user would have it.
class GermanUserLocale {
public:
    explicit GermanUserLocale(const std::filesystem::path& folder) : m_folder(folder / "locales") {
        std::filesystem::create_directories(m_folder);
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                         QStringLiteral("UTF-8"), QString::fromStdString((m_folder / "de_DE").string())});
        if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
            return;
        setenv("LOCPATH", m_folder.c_str(), 1);
        setenv("LC_ALL", "de_DE", 1);
        m_active = std::setlocale(LC_ALL, "") != nullptr;
    }
    ~GermanUserLocale() {
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
        std::setlocale(LC_ALL, "C");
    }
    bool Active() const { return m_active; }

private:
    std::filesystem::path m_folder;
    bool m_active = false;
};

class ChartExportGL : public ModelViewGL {
protected:
    void SetUp() override {
        ModelViewGL::SetUp();
        // The local settings folder of the program, where the Python chart's script goes.
        local = folder / "local";
        std::filesystem::create_directories(local);
        guiApp->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, local.string().c_str(),
                           nullptr, (folder / "tmp").string().c_str(), nullptr, nullptr);
        exports = folder / "exports";
        std::filesystem::create_directories(exports);
    }
    void TearDown() override {
        pane.reset();
        area.reset();
        ModelViewGL::TearDown();
    }
    // A shown pane whose chart view is `width` x `height` pixels below its toolbar, after the
    // pendulum's kinematic analysis, plotting the hinge angle against time when asked.
    CExplorerChartView2Gen& PlotHingeAngle(bool plot = true, int width = 400, int height = 300) {
        guiApp->Settings().Chart->Chart_View->AntiAlias->Data()[0] = 0;
        area = std::make_unique<QWidget>();
        pane = std::make_unique<CChartPane>("Chart", 3001, area.get(), ChartPaneWindowFactory(), guiApp);
        area->resize(width + CChartPane::OutputTreeWidth + 40, height + 200);
        pane->resize(area->size());
        CExplorerChartView2Gen& view = pane->GetChartView();
        view.GetDrawing().SetFrameCaptureForTests(true);
        area->show();
        RunUntil([&] { return view.isVisible() && view.context() != nullptr; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The view alone takes the size asked for; the right side keeps its own.
        view.resize(width, height);
        RunUntil([&] { return view.width() == width && view.height() == height; });
        Load(Fixture());
        Run("Study.Kinematics");
        if (plot) {
            pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(
                ACollectedStr::Collect(kExportedAngle));
            Draw(view, [&] { view.RefreshChart(nullptr); });
        }
        return view;
    }
    void Draw(CExplorerChartView2Gen& view, const std::function<void()>& action) {
        const std::int64_t before = view.GetModelFrameCount();
        action();
        RunUntil([&] { return view.GetModelFrameCount() > before; });
        view.Redraw(true);
    }
    // "Export as..." of the toolbar, answered with the path (empty: cancelled).
    void ExportAs(const std::filesystem::path& path) {
        ExportDialogAnswer answer(path);
        pane->GetToolBar().OnCommand(CChartToolBarView::ExportAs);
        EXPECT_TRUE(answer.Acted());
    }
    // numpy's check of the exported tables against the closed form.
    void CheckWithNumpy(const QStringList& arguments) {
        QProcess python;
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QString::fromStdString(std::string(KIVANO_TEST_DATA_DIR) +
                                                        "/../gl/check_chart_export.py")} +
                         arguments);
        ASSERT_TRUE(python.waitForFinished(120000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
    }

    std::filesystem::path local;
    std::filesystem::path exports;
    std::unique_ptr<QWidget> area;
    std::unique_ptr<CChartPane> pane;
};

TEST_F(ChartExportGL, TextAndCommaSeparatedTablesHoldTheClosedFormWithDecimalPointsInAnyLocale) {
    PlotHingeAngle();
    GermanUserLocale german(folder);
    if (!german.Active())
        GTEST_SKIP() << "no German locale could be made (localedef missing)";
    MessageBoxRecorder boxes;
    ExportAs(exports / "chart.txt");
    ExportAs(exports / "chart.csv");
    EXPECT_TRUE(boxes.Texts().empty());
    const std::string text = ReadAll(exports / "chart.txt");
    const std::string csv = ReadAll(exports / "chart.csv");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(';'), std::string::npos);
    EXPECT_EQ(text.find(','), std::string::npos) << "no decimal commas";
    EXPECT_NE(csv.find(','), std::string::npos);
    EXPECT_EQ(csv.find(';'), std::string::npos);
    CheckWithNumpy({QString::fromStdString((exports / "chart.txt").string()), QStringLiteral(";"),
                    QString::fromStdString((exports / "chart.csv").string()), QStringLiteral(",")});
}

TEST_F(ChartExportGL, AsTextPutsTheTableInTheUsersNumberFormatWithTabsOnTheClipboard) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    GermanUserLocale german(folder);
    if (!german.Active())
        GTEST_SKIP() << "no German locale could be made (localedef missing)";
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(view.OnCmdMsg(CExplorerChartView2Gen::CopyAsTextCommand));
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    ASSERT_FALSE(text.empty());
    filetest::WriteFile(exports / "clipboard.txt", text);
    CheckWithNumpy(
        {QString::fromStdString((exports / "clipboard.txt").string()), QStringLiteral("tab-comma")});
}

TEST_F(ChartExportGL, ACancelledDialogWritesNothingAndAFolderThatTakesNoFilesIsReported) {
    PlotHingeAngle();
    MessageBoxRecorder boxes;
    ExportAs({});
    EXPECT_TRUE(std::filesystem::is_empty(exports)) << "cancelled";
    EXPECT_TRUE(boxes.Texts().empty());

    // A folder that does not exist, and a name that stands for a folder: each is told with its
    // path and the reason, and nothing is written.
    const std::filesystem::path missing = exports / "missing";
    const std::filesystem::path taken = exports / "taken";
    std::filesystem::create_directories(taken / "chart.csv");
    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    const Case cases[] = {{missing / "chart.csv", "No such file or directory"},
                          {missing / "chart.txt", "No such file or directory"},
                          {missing / "chart.py", "No such file or directory"},
                          {taken / "chart.csv", "folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::size_t before = boxes.Texts().size();
        EXPECT_FALSE(
            pane->GetChartView().ExportChartFile(c.path.string(), c.path.extension().string().substr(1)));
        ASSERT_EQ(boxes.Texts().size(), before + 1);
        const std::string box = boxes.Texts().back();
        EXPECT_EQ(box.rfind("The file '" + c.path.string() + "' could not be written (", 0), 0u) << box;
        EXPECT_NE(box.find(c.reason), std::string::npos) << box;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(std::filesystem::is_directory(taken / "chart.csv"));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(taken), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(ChartExportGL, ThePythonChartIsRewrittenInTheLocalFolderStartedAndRunsToItsEnd) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    const std::filesystem::path script = local / "PythonChart.py";
    ASSERT_EQ(view.GetPythonChartPath(), script.string());
    filetest::WriteFile(script, "stale\n");
    MessageBoxRecorder boxes;
    // The started Python (the system's, with numpy and matplotlib) draws without a window.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const std::filesystem::path bin = folder / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink("/usr/bin/python3", bin / "python3");
    setenv("PATH", bin.c_str(), 1);
    setenv("MPLBACKEND", "Agg", 1);
    ASSERT_TRUE(view.OnCmdMsg(CExplorerChartView2Gen::PythonChartCommand));
    unsetenv("MPLBACKEND");
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    const std::string text = ReadAll(script);
    ASSERT_NE(text.find("import matplotlib"), std::string::npos) << text;
    ASSERT_EQ(text.find("stale"), std::string::npos);

    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MPLBACKEND"), QStringLiteral("Agg"));
    python.setProcessEnvironment(environment);
    python.start(QStringLiteral("/usr/bin/python3"), {QString::fromStdString(script.string())});
    ASSERT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();

    // Without python3 on the search path the user is told what the chart needs.
    const std::filesystem::path empty = folder / "nopython";
    std::filesystem::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
    view.OnCmdMsg(CExplorerChartView2Gen::PythonChartCommand);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "Unable to display Python Matplotlib chart correctly.\nPlease ensure that you have "
                  "Python, Numpy and Matplotlib installed and added to the system path."}));
}

} // namespace

namespace {

TEST_F(ChartExportGL, TheBitmapCopiesPutTheViewAtOnceAndFourTimesItsSizeOnTheClipboard) {
    CExplorerChartView2Gen& view = PlotHingeAngle(true, 300, 200);
    ASSERT_EQ(view.width(), 300);
    ASSERT_EQ(view.height(), 200);
    struct Case {
        unsigned int command;
        int width;
        int height;
    };
    for (const Case c : {Case{CExplorerChartView2Gen::CopyAsBitmapCommand, 300, 200},
                         Case{CExplorerChartView2Gen::CopyAsHiResBitmapCommand, 1200, 800}}) {
        SCOPED_TRACE(c.command);
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(view.OnCmdMsg(c.command));
        const QImage image = QGuiApplication::clipboard()->image();
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_FALSE(image.hasAlphaChannel());
    }
}

// A name typed without an extension is written as the chosen type, with its extension: an
// image's header says its format, a table or a script its text.
TEST_F(ChartExportGL, ANameWithoutExtensionIsWrittenAsTheChosenType) {
    PlotHingeAngle();
    MessageBoxRecorder boxes;
    struct Case {
        const char* filter;
        const char* file;
        // What the file begins with, or for a table a line it holds.
        std::string start;
    };
    const Case cases[] = {{"png (*.png)", "chart.png", "\x89PNG\r\n"},
                          {"jpeg (*.jpg)", "chart.jpg", "\xff\xd8\xff"},
                          {"tiff (*.tif)", "chart.tif", "II*"},
                          {"bmp (*.bmp)", "chart.bmp", "BM"},
                          {"csv (*.csv)", "chart.csv", "\nAXIS0,OUTPUT\n"},
                          {"py (*.py)", "chart.py", "import numpy as np\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::filesystem::path folder = exports / (std::string(c.file).substr(6));
        std::filesystem::create_directories(folder);
        enginetest::ModalResponder size("CBitmapExportDlg",
                                        [](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
        TypedExportAnswer answer(folder, QStringLiteral("chart"), QString::fromUtf8(c.filter));
        pane->GetToolBar().OnCommand(CChartToolBarView::ExportAs);
        ASSERT_TRUE(answer.Acted());
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            written.push_back(entry.path().filename().string());
        EXPECT_EQ(written, std::vector<std::string>{c.file});
        const std::string text = ReadAll(folder / c.file);
        if (c.start.front() == '\n')
            EXPECT_NE(text.find(c.start), std::string::npos) << text;
        else
            EXPECT_EQ(text.substr(0, c.start.size()), c.start);
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
}

TEST_F(ChartExportGL, AnUpperCaseTxtIsAnImageNameWhoseWriterRefusesTheExtensionInABox) {
    PlotHingeAngle();
    MessageBoxRecorder boxes;
    enginetest::ModalResponder size("CBitmapExportDlg",
                                    [](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    ExportAs(exports / "chart.TXT");
    EXPECT_TRUE(size.Acted()) << "the image export asks for the size";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{ZEP::ImageWriteFailure});
    EXPECT_FALSE(std::filesystem::exists(exports / "chart.TXT"));
    EXPECT_FALSE(std::filesystem::exists(exports / "chart.txt"));
}

} // namespace
