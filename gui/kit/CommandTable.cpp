/*
 * Turns the JSON command data into actions, menus and toolbar orders, all read once during
 * construction. Read fills the containers in file order, and BuildMenuBar later walks them to
 * create the menus. Update callbacks are kept apart by command id and are found again through the
 * id that each action carries as its data. The table owns the actions as their QObject parent, so
 * menus only refer to them.
 */
#include "gui/kit/CommandTable.h"

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

// Q_INIT_RESOURCE does not work inside a namespace, hence a function at global scope. The static
// local makes the registration run once, and it must come before the first open of a resource
// path.
static void InitGuiDataOnce() {
    static const bool done = [] {
        Q_INIT_RESOURCE(GuiData);
        return true;
    }();
    (void)done;
}

CommandTable::CommandTable(QObject* parent) : QObject(parent) {
    InitGuiDataOnce();
    QFile file(QStringLiteral(":/gui/commands.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("The command table of the program cannot be read.");
        return;
    }
    Read(file.readAll());
}

CommandTable::CommandTable(const QByteArray& json, QObject* parent) : QObject(parent) {
    Read(json);
}

// Stops at the first error and leaves its text in m_error, with the entries before it kept: an
// error at command 3 leaves commands 0 to 2 but no toolbars or layout menu. Callers tell by
// IsValid. A missing array reads as empty and is no error.
void CommandTable::Read(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull() || !document.isObject()) {
        m_error = QStringLiteral("commands.json, offset %1: %2")
                      .arg(parseError.offset)
                      .arg(parseError.errorString());
        return;
    }
    const QJsonObject root = document.object();
    for (const QJsonValue& menu : root.value("menus").toArray())
        m_menus.push_back(menu.toString());
    int index = 0;
    for (const QJsonValue& value : root.value("commands").toArray()) {
        const QJsonObject object = value.toObject();
        Entry entry{object.value("id").toInt(-1), object.value("menu").toString(),
                    object.value("text").toString(), object.value("key").toString(),
                    object.value("prompt").toString()};
        // A missing or non-numeric id reads as -1 and is refused. Id 0 is a separator, so it needs
        // no text, gets no action and may occur any number of times.
        if (entry.id < 0 || (entry.id > 0 && entry.text.isEmpty())) {
            m_error = QStringLiteral("commands.json, command %1: an id and a text are needed").arg(index);
            return;
        }
        if (entry.id > 0 && m_actions.count(entry.id) != 0) {
            m_error = QStringLiteral("commands.json, command %1: the id %2 is named twice")
                          .arg(index)
                          .arg(entry.id);
            return;
        }
        if (entry.id > 0) {
            auto* action = new QAction(entry.text, this);
            action->setData(entry.id);
            action->setObjectName(QStringLiteral("command%1").arg(entry.id));
            if (!entry.key.isEmpty())
                action->setShortcut(QKeySequence(entry.key));
            // A prompt "Opens a file\nOpen" gives the status tip "Opens a file" and the tool tip
            // "Open"; with a single line the tool tip is the command's text.
            action->setStatusTip(entry.prompt.section('\n', 0, 0));
            action->setToolTip(entry.prompt.contains('\n') ? entry.prompt.section('\n', 1) : entry.text);
            m_actions.emplace(entry.id, action);
        }
        m_entries.push_back(entry);
        ++index;
    }
    const QJsonObject toolBars = root.value("toolbars").toObject();
    for (auto it = toolBars.begin(); it != toolBars.end(); ++it) {
        // JSON keys are strings, so the toolbar's number is converted here; the ids keep the order
        // of the array, with 0 for a separator.
        std::vector<int>& ids = m_toolBars[it.key().toInt()];
        for (const QJsonValue& id : it.value().toArray())
            ids.push_back(id.toInt());
    }
    for (const QJsonValue& value : root.value("layoutMenu").toArray())
        m_layoutMenu.emplace_back(value.toObject().value("id").toInt(),
                                  value.toObject().value("text").toString());
}

QAction* CommandTable::GetAction(int id) const {
    const auto found = m_actions.find(id);
    return found != m_actions.end() ? found->second : nullptr;
}

// The pointer leads into m_entries, which only Read changes, so it holds as long as the table. Id
// 0 finds the first separator, if there is one.
const CommandTable::Entry* CommandTable::GetEntry(int id) const {
    for (const Entry& entry : m_entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

QString CommandTable::GetStatusPrompt(int id) const {
    const Entry* entry = GetEntry(id);
    return entry != nullptr ? entry->prompt.section('\n', 0, 0) : QString();
}

std::vector<int> CommandTable::GetToolBar(int resourceId) const {
    const auto found = m_toolBars.find(resourceId);
    return found != m_toolBars.end() ? found->second : std::vector<int>{};
}

void CommandTable::SetUpdateCallback(int id, UpdateCallback callback) {
    // The toolbars' idle update leaves the state of a command with an update of its own to it.
    if (QAction* action = GetAction(id))
        action->setProperty(kOwnUpdateProperty, static_cast<bool>(callback));
    m_updates[id] = std::move(callback);
}

void CommandTable::RunUpdates() {
    // Ids registered without an action are skipped, and so are empty callbacks, since calling an
    // empty std::function throws.
    for (auto& [id, callback] : m_updates)
        if (QAction* action = GetAction(id); action != nullptr && callback)
            callback(*action);
}

void CommandTable::RunUpdates(const QMenu& menu) {
    for (QAction* action : menu.actions()) {
        const auto found = m_updates.find(action->data().toInt());
        if (found != m_updates.end() && found->second)
            found->second(*action);
    }
}

void CommandTable::BuildMenuBar(QMenuBar& menuBar) {
    std::map<QString, QMenu*> menus;
    // Finds or creates the menu of a path, level by level: "View/Bars" first makes "View" in the
    // bar, then "Bars" inside it. The map is keyed by the path so far, so equal names under
    // different parents stay separate menus.
    const auto menuOf = [&](const QString& path) -> QMenu* {
        QString sofar;
        QMenu* parent = nullptr;
        for (const QString& part : path.split('/')) {
            sofar = sofar.isEmpty() ? part : sofar + "/" + part;
            QMenu*& menu = menus[sofar];
            if (menu == nullptr) {
                menu = parent == nullptr ? menuBar.addMenu(part) : parent->addMenu(part);
                menu->setObjectName(sofar);
                // The capture copies the pointer out of the map's slot, so the connection stays
                // good after the local map is gone.
                connect(menu, &QMenu::aboutToShow, this, [this, menu] { RunUpdates(*menu); });
            }
            parent = menu;
        }
        return parent;
    };
    // Creating the listed menus first fixes their order; a path named only by a command is added
    // after them.
    for (const QString& name : m_menus)
        menuOf(name);
    for (const Entry& entry : m_entries) {
        if (entry.menu.isEmpty())
            continue;
        QMenu* menu = menuOf(entry.menu);
        if (entry.id == 0)
            menu->addSeparator();
        else
            menu->addAction(GetAction(entry.id));
    }
}
