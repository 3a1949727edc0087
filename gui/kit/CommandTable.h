#pragma once
// The commands of the main window, read from the desktop's command data: one action per command
// id with its text, key and status prompt, the menus they stand in, and the button order of the
// resource toolbars. Each action may have an update callback that sets its enabled and checked
// state; the callbacks run when a menu that holds the action opens and on idle.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

class CommandTable : public QObject {
    Q_OBJECT
public:
    struct Entry {
        int id = 0;
        QString menu;
        QString text;
        QString key;
        QString prompt;
    };

    // Reads the command data of the program; an error text in `error` when it cannot.
    explicit CommandTable(QObject* parent = nullptr);
    // Reads command data from a JSON text (for tests).
    CommandTable(const QByteArray& json, QObject* parent);

    bool IsValid() const { return m_error.isEmpty(); }
    QString GetError() const { return m_error; }

    // The action of a command id; null for an id the data does not name.
    QAction* GetAction(int id) const;
    const Entry* GetEntry(int id) const;
    // Every command's action, by id.
    const std::map<int, QAction*>& GetActions() const { return m_actions; }
    // The status prompt's first line, the whole prompt when it has one line.
    QString GetStatusPrompt(int id) const;
    // The button order of a resource toolbar, 0 for a separator.
    std::vector<int> GetToolBar(int resourceId) const;
    // The items of the layouts drop-down: (id, text).
    std::vector<std::pair<int, QString>> GetLayoutMenu() const { return m_layoutMenu; }

    using UpdateCallback = std::function<void(QAction&)>;
    void SetUpdateCallback(int id, UpdateCallback callback);
    // Whether the command has an update callback.
    bool HasUpdateCallback(int id) const { return m_updates.count(id) != 0; }
    // Runs the update callbacks of every command (idle).
    void RunUpdates();
    // Runs the update callbacks of the actions of a menu.
    void RunUpdates(const QMenu& menu);

    // Fills a menu bar with the menus and their entries in data order; every menu runs the updates
    // of its actions when it opens.
    void BuildMenuBar(QMenuBar& menuBar);

private:
    void Read(const QByteArray& json);

    QString m_error;
    std::vector<Entry> m_entries;
    std::vector<QString> m_menus;
    std::map<int, QAction*> m_actions;
    std::map<int, UpdateCallback> m_updates;
    std::map<int, std::vector<int>> m_toolBars;
    std::vector<std::pair<int, QString>> m_layoutMenu;
};
