/*
 * Shows the loaded model's GUI plug-ins as toolbar buttons and menu entries, and runs the
 * process's periodic timers. Both views number their commands by list position, but a click finds
 * its plug-in by complete name, so no button or entry holds a plug-in pointer that a later load
 * could leave dangling. A toolbar click that starts a plug-in also starts the shared poll, which
 * ticks through TimerProc until its callable answers false. The timers share one map without a
 * lock, so they must be started and ticked on one thread with a Qt event loop.
 */
#include "gui/app/ToolsToolBar.h"

#include "gui/app/CMainFrame.h"
#include "gui/kit/ToolBar.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/KivStdApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"

#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

// A null application or one of another type gives an empty list, so callers treat it like a model
// without plug-ins.
std::vector<KivGUIPlugin*> ModelPlugins(KivlangApp* language) {
    auto* application = dynamic_cast<KivStdApp*>(language);
    return application != nullptr ? application->GetGUIPlugins() : std::vector<KivGUIPlugin*>{};
}

struct TimerEntry {
    // True while the callable is on the stack, and cleared only when it asks to go on.
    bool busy = false;
    std::function<bool()> callable;
    std::unique_ptr<QTimer> timer;
};

std::map<int, TimerEntry>& Timers() {
    static std::map<int, TimerEntry> timers;
    return timers;
}

// Incremented before use, so the first timer gets 1 and 0 stays free to mean not started. Ids are
// not reused, so an old id cannot match a newer timer.
int g_nextTimerId = 0;

} // namespace

std::string MakeToolKey(KivlangApp* application) {
    std::string key;
    // The ids "a" and "b" give "a_b"; without plug-ins the key is empty.
    for (const KivGUIPlugin* plugin : ModelPlugins(application))
        key += (key.empty() ? "" : "_") + plugin->GetPluginId();
    return key;
}

void RebuildToolsToolBar(CMainFrame& frame) {
    ToolBar* bar = frame.GetModelToolBar();
    if (bar == nullptr)
        return;
    // Removing an action only detaches it, so it is deleted separately. The deletion waits for the
    // event loop, which keeps an action alive while its own signal is still being handled.
    for (QAction* action : bar->actions()) {
        bar->removeAction(action);
        action->deleteLater();
    }
    const std::vector<KivGUIPlugin*> plugins = ModelPlugins(frame.GetApplication());
    if (plugins.empty()) {
        auto* label = new ToolBarLabelButton(ToolsLabelCommand, QStringLiteral("Active Tools: none"), bar);
        label->setEnabled(false);
        bar->addAction(label);
        bar->hide();
    } else {
        bar->addAction(new ToolBarLabelButton(ToolsLabelCommand, QStringLiteral("Active Tools: "), bar));
        for (std::size_t i = 0; i < plugins.size(); ++i) {
            KivGUIPlugin* plugin = plugins[i];
            // The third plug-in, with i = 2, gets command 33102.
            const int command = FirstPluginCommand + static_cast<int>(i);
            std::filesystem::path icon = plugin->GetPluginFilePath();
            QIcon image;
            // The icon is looked for beside the plug-in's file under the same name:
            // "tools/cut.dll" leads to "tools/cut.ico". The error code overload answers false
            // instead of throwing when the path cannot be checked, and the image then stays null.
            if (!icon.empty()) {
                icon.replace_extension(".ico");
                std::error_code error;
                if (std::filesystem::exists(icon, error))
                    image = QIcon(QString::fromStdString(icon.string()));
            }
            const QString name = QString::fromStdString(plugin->GetDisplayName());
            auto* button = new ToolBarButton(command, image, name, bar);
            button->SetTooltipText(QString::fromUtf8(plugin->GetToolTip().GetStringAt(0).GetString()));
            button->SetClickCallback(
                MakeStartPluginAction(frame.GetApplication(), KivObject::GetCompleteName(plugin)));
            bar->addAction(button);
            button->setText(name);
            if (QToolButton* widget = bar->GetButton(command)) {
                // Without an image the button shows text whatever the plug-in's setting, as an
                // icon-only button would be blank. With an image, the setting chooses between the
                // icon alone and the icon beside the name.
                widget->setToolButtonStyle(
                    plugin->GetShowToolbarIconOnly().IsOn() || image.isNull()
                        ? (image.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly)
                        : Qt::ToolButtonTextBesideIcon);
            }
            // An excluded plug-in still gets a hidden button and uses up its command number, so
            // the numbers stay equal to those in the menu.
            button->setVisible(!plugin->GetExcludeFromToolBar().IsOn());
        }
        bar->show();
        bar->raise();
    }
    bar->repaint();
    frame.CountToolsToolBarBuild();
}

std::function<void()> MakeStartPluginAction(KivlangApp* application, std::string completeName) {
    return [application, completeName = std::move(completeName)] {
        // The list is read at the click, not when the button was built, so a plug-in that has gone
        // since is simply not found. The first match ends the search even when its start fails.
        for (KivGUIPlugin* plugin : ModelPlugins(application)) {
            if (KivObject::GetCompleteName(plugin) != completeName)
                continue;
            if (plugin->Start())
                StartTimer(PluginPollTimer(application));
            return;
        }
    };
}

void AppendPluginMenuEntries(QMenu& menu, KivlangApp* application) {
    bool isTools = false;
    for (QAction* action : menu.actions()) {
        // The property marks what an earlier call added, so repeated calls do not pile up entries.
        // This runs before the early return below, so old entries also go when the model no longer
        // has plug-ins.
        if (action->property("pluginEntry").toBool()) {
            menu.removeAction(action);
            action->deleteLater();
        } else if (action->data().toInt() == ToolsMenuCommand) {
            isTools = true;
        }
    }
    const std::vector<KivGUIPlugin*> plugins = ModelPlugins(application);
    if (!isTools || plugins.empty())
        return;
    QAction* separator = menu.addSeparator();
    separator->setProperty("pluginEntry", true);
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        const std::string completeName = KivObject::GetCompleteName(plugins[i]);
        auto* entry = new MenuButton(FirstPluginCommand + static_cast<int>(i), QIcon(),
                                     QString::fromStdString(plugins[i]->GetDisplayName()), &menu);
        entry->setProperty("pluginEntry", true);
        // The entry is also the connection's context object, so the connection ends with it.
        QObject::connect(entry, &QAction::triggered, entry, [application, completeName] {
            for (KivGUIPlugin* plugin : ModelPlugins(application))
                if (KivObject::GetCompleteName(plugin) == completeName) {
                    plugin->Start();
                    return;
                }
        });
        menu.addAction(entry);
    }
}

void StartTimer(TimerRequest& request) {
    // An id that is no longer in the map belongs to a timer that has ended, so the same request
    // can be started again and gets a new id.
    if (request.timerId != 0 && Timers().count(request.timerId) != 0)
        return;
    const int id = ++g_nextTimerId;
    TimerEntry& entry = Timers()[id];
    entry.callable = request.callable;
    entry.timer = std::make_unique<QTimer>();
    entry.timer->setInterval(request.periodMs);
    // The tick carries the id rather than the entry, so TimerProc can notice that the entry has
    // gone.
    QObject::connect(entry.timer.get(), &QTimer::timeout, [id] { TimerProc(id); });
    entry.timer->start();
    request.timerId = id;
}

void TimerProc(int timerId) {
    auto found = Timers().find(timerId);
    // A callable that handles events can let its own timer fire again; that nested tick is
    // dropped, not queued.
    if (found == Timers().end() || found->second.busy)
        return;
    found->second.busy = true;
    const bool goOn = found->second.callable();
    // The callable may have ended timers meanwhile: look the entry up again.
    found = Timers().find(timerId);
    if (found == Timers().end())
        return;
    if (goOn) {
        found->second.busy = false;
        return;
    }
    found->second.timer->stop();
    Timers().erase(found);
}

bool IsTimerRunning(int timerId) {
    return Timers().count(timerId) != 0;
}

TimerRequest& PluginPollTimer(KivlangApp* application) {
    // Static, so the id that StartTimer writes here lasts until the next call. Starting a second
    // plug-in while the poll runs therefore adds no second timer.
    static TimerRequest request{0, {}, PluginPollPeriodMs};
    // A poll that runs keeps the callable it started with.
    request.callable = [application] { return IsAnyGuiPluginRunning(application); };
    return request;
}
