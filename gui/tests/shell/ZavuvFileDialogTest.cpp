/*
 * Drives the file dialog through its Qt widgets and checks what it leaves in its stored settings:
 * the index of the chosen file type and a folder kept per type. The fixture creates the
 * application first, then the settings object, then two folders with one file apiece. A test fills
 * the settings, constructs a dialog on them and shows it; the helpers type, choose and click,
 * running the event loop so that the dialog can react. Results are read from the settings object
 * as well as from the dialog, because a later dialog starts from that object.
 */
#include "gui/shell/ZavuvFileDialog.h"
#include "gui/shell/ZavuvFileDialogData.h"
#include "gui/tests/GuiTestSupport.h"

#include "Kivlang/KivInt.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Qt's widget application on the offscreen platform, a settings folder of the file dialog and
// two folders of files.
class ZavuvFileDialogTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        settings = guitest::MakeDataFolder("Settings");
        data = new ZavuvFileDialogData(
            settings.get(), ACollectedStr::Collect("File_Dialog"),
            MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
        data->SetRuntimeClass(KivFolder::GetRuntimeClass());
        fs::create_directories(models);
        fs::create_directories(texts);
        std::ofstream(models / "arm.kiv") << "Main = {};\n";
        std::ofstream(texts / "notes.txt") << "notes\n";
    }
    // The dialogs are locals of the test bodies and so are gone by now; widgets must not outlive
    // the QApplication.
    void TearDown() override {
        settings.reset();
        application.reset();
        GuiTest::TearDown();
    }

    // Shows the dialog without waiting, as a user sees it.
    static void Show(ZavuvFileDialog& dialog) {
        dialog.GetDialog().show();
        QApplication::processEvents();
    }
    static QLineEdit& FileNameEdit(ZavuvFileDialog& dialog) {
        // The object name is the one Qt gives this part of its own widget dialog; a native
        // platform dialog would have no such child.
        auto* edit = dialog.GetDialog().findChild<QLineEdit*>("fileNameEdit");
        EXPECT_NE(edit, nullptr);
        return *edit;
    }
    static QComboBox& FileTypeCombo(ZavuvFileDialog& dialog) {
        auto* combo = dialog.GetDialog().findChild<QComboBox*>("fileTypeCombo");
        EXPECT_NE(combo, nullptr);
        return *combo;
    }
    static void Click(ZavuvFileDialog& dialog, QDialogButtonBox::StandardButton which) {
        auto* box = dialog.GetDialog().findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(box, nullptr);
        QPushButton* button = box->button(which);
        ASSERT_NE(button, nullptr);
        button->click();
        QApplication::processEvents();
    }
    // Types the name (of an entry of the dialog's folder, or a whole path) into the file name box
    // and presses the dialog's Open button, once the dialog has read the entry: it reads folders
    // in the background and enables the button only for entries it has read.
    static void Confirm(ZavuvFileDialog& dialog, const std::string& name) {
        // An absolute name comes back unchanged, which is why a whole folder path works here as
        // well as a bare file name.
        const QString path =
            QDir(dialog.GetDialog().directory()).absoluteFilePath(QString::fromStdString(name));
        auto* model = dialog.GetDialog().findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // The model's results arrive through the event loop, so waiting must process events. With
        // a sleep of at least 1 ms per round, an entry that does not appear fails the test after 5
        // seconds or more.
        for (int i = 0; i < 5000 && !model->index(path).isValid(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(model->index(path).isValid()) << name;
        FileNameEdit(dialog).setText(QString::fromStdString(name));
        QApplication::processEvents();
        Click(dialog, QDialogButtonBox::Open);
    }
    // Picks a file type as the user does: the box shows it and tells that it was chosen.
    static void ChooseType(ZavuvFileDialog& dialog, int index) {
        QComboBox& combo = FileTypeCombo(dialog);
        combo.setCurrentIndex(index);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so it is
        // emitted by hand.
        emit combo.activated(index);
        QApplication::processEvents();
    }
    static std::string Folder(ZavuvFileDialog& dialog) {
        return dialog.GetDialog().directory().absolutePath().toStdString();
    }
    int Index() const { return data->FilesOfTypeIndex->Data()[0]; }

    std::unique_ptr<QApplication> application;
    std::unique_ptr<KivFolder> settings;
    ZavuvFileDialogData* data = nullptr;
    // These initializers run at construction, before SetUp, so the base class must have set its
    // folder by then.
    fs::path models = folder / "models";
    fs::path texts = folder / "texts";
};

TEST_F(ZavuvFileDialogTest, AStoredTypeOutsideTheListOpensOnKivlangFiles) {
    for (const int stored : {7, -1, 4}) {
        data->FilesOfTypeIndex->Data()[0] = stored;
        ZavuvFileDialog dialog(true, nullptr, *data);
        Show(dialog);
        // The stored index itself is back at 0 once the dialog is open, with nothing confirmed.
        EXPECT_EQ(Index(), 0) << stored;
        EXPECT_EQ(dialog.GetDialog().selectedNameFilter().toStdString(), "Kivlang Files (*.kiv)") << stored;
        EXPECT_EQ(FileTypeCombo(dialog).currentText().toStdString(), "Kivlang Files (*.kiv)") << stored;
        EXPECT_EQ(dialog.GetDialog().windowTitle().toStdString(), "Open");
        dialog.GetDialog().reject();
    }
    ZavuvFileDialog save(false, nullptr, *data);
    EXPECT_EQ(save.GetDialog().windowTitle().toStdString(), "Save");
}

TEST_F(ZavuvFileDialogTest, AConfirmedFileRemembersItsTypeAndFolder) {
    // The folder is filed under the current type, 0 here, as the check of GetFolder(0) below
    // shows.
    data->SetCurrentFolder(models.string().c_str());
    {
        ZavuvFileDialog dialog(true, nullptr, *data);
        Show(dialog);
        EXPECT_EQ(Folder(dialog), models.string());
        // The user picks the text type, goes to the text folder and confirms a file there.
        ChooseType(dialog, 2);
        // Confirming a folder only moves the dialog into it, so the stored index stays 0 although
        // type 2 is showing.
        Confirm(dialog, texts.string());
        EXPECT_EQ(Folder(dialog), texts.string());
        EXPECT_EQ(Index(), 0) << "going into a folder confirms no file";
        Confirm(dialog, "notes.txt");
        EXPECT_EQ(dialog.GetDialog().result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetPathName(), (texts / "notes.txt").string());
    }
    EXPECT_EQ(Index(), 2);
    EXPECT_EQ(data->GetFolder(2), texts.string());
    EXPECT_EQ(data->GetFolder(0), models.string());

    // The first dialog is already destroyed, so type and folder can reach this one only through
    // the settings object.
    ZavuvFileDialog next(true, nullptr, *data);
    Show(next);
    EXPECT_EQ(Folder(next), texts.string());
    EXPECT_EQ(next.GetDialog().selectedNameFilter().toStdString(), "Text Files (*.txt)");
    next.GetDialog().reject();
}

TEST_F(ZavuvFileDialogTest, CancelChangesNothing) {
    // The index is set first so that the folder lands in slot 1; in the reverse order it would be
    // filed under the earlier type.
    data->SetFilesOfTypeIndex(1);
    data->SetCurrentFolder(models.string().c_str());
    ZavuvFileDialog dialog(true, nullptr, *data);
    Show(dialog);
    ChooseType(dialog, 2);
    Confirm(dialog, texts.string());
    // The name is only typed, not passed to Confirm, which would press Open and accept the file.
    FileNameEdit(dialog).setText("notes.txt");
    Click(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(dialog.GetDialog().result(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetPathName(), "");
    EXPECT_EQ(Index(), 1);
    EXPECT_EQ(data->GetFolder(1), models.string());
    EXPECT_EQ(data->GetFolder(2), "");
}

} // namespace
