// Writes the factory default settings file: the main window built as the program builds it, with
// its model-view and chart panes (OpenGL widgets, so it runs on an X server: the build starts it
// under xvfb-run), saved as the three layouts "L1" (the standard arrangement), "L2" (compact: the model
// and the output beside the editor, the right-hand panes hidden) and "L3" (tiled: the model views
// and charts in a grid beside the editor), with the factory tracking number of this build.
// Usage: MakeFactorySettings <file>
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/shell/ZRTSettingsStorage.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"

#include <QDockWidget>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeFactorySettings <file>\n");
        return 2;
    }
    const std::string output = argv[1];
    // The panes' model views and charts are OpenGL widgets, which Qt's offscreen platform does
    // not make: the X server's platform is taken.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "MakeFactorySettings: no X server (run it under xvfb-run)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                    KivGUIPluginModule(), GuiModule()};
    KivanoStartup(modules);
    int status = 0;
    {
        CKivanoApp application(argc, argv);
        // The main window of the application, with the panes' contents as the program makes them.
        CMainFrame frame(&application);
        if (!frame.Create()) {
            std::fprintf(stderr, "MakeFactorySettings: the main window cannot be made\n");
            return 1;
        }
        application.SetMainWindow(&frame);
        std::error_code error;
        std::filesystem::remove(output, error);
        if (!SettingsStorage()->Open(output, false)) {
            std::fprintf(stderr, "MakeFactorySettings: %s cannot be written\n", output.c_str());
            return 1;
        }
        const auto pane = [&frame](int id) { return frame.GetPane(id); };
        const auto save = [&](const char16_t* layout, int number) {
            SettingsStorage()->SelectLayout(layout);
            application.GetWindowState().SetActiveLayoutNumber(number);
            application.GetWindowState().SaveState();
        };
        save(u"L1", 0);
        // Compact: only the model, the operations, the output and the first model view.
        for (int id : {162, 163, 169, 168, 167, 166, 3001, 3002, 2002, 155, 160, 157})
            if (QDockWidget* dock = pane(id))
                dock->hide();
        save(u"L2", 1);
        // Tiled: the right-hand panes back, the model views and charts two by two on the right.
        for (int id : {162, 163, 169, 168, 167, 166, 155, 160, 157})
            if (QDockWidget* dock = pane(id))
                dock->show();
        QDockWidget* views[] = {pane(2001), pane(2002), pane(3001), pane(3002)};
        for (QDockWidget* dock : views)
            if (dock != nullptr) {
                frame.addDockWidget(Qt::RightDockWidgetArea, dock);
                dock->show();
            }
        if (views[0] != nullptr && views[1] != nullptr && views[2] != nullptr && views[3] != nullptr) {
            frame.splitDockWidget(views[0], views[1], Qt::Horizontal);
            frame.splitDockWidget(views[0], views[2], Qt::Vertical);
            frame.splitDockWidget(views[1], views[3], Qt::Vertical);
        }
        save(u"L3", 2);
        // A start from this file opens in the standard arrangement: "L1" is the current layout.
        SettingsStorage()->SelectLayout(u"L1");
        application.GetWindowState().SetActiveLayoutNumber(0);
        application.GetWindowState().SaveCustomState();
        SettingsStorage()->Close();
        application.SetMainWindow(nullptr);
        if (!std::filesystem::is_regular_file(output, error))
            status = 1;
    }
    KivanoShutdown();
    return status;
}
