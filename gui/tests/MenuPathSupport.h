#pragma once
// The main menu reached as a user reaches it: entries found by the texts the user reads, each
// menu on the way brought up to date as opening it does.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>

#include <initializer_list>

namespace menutest {

// A menu entry's text as the user reads it: without its mnemonic marks and its key.
inline QString Plain(QString text) {
    text.remove('&');
    return text.section('\t', 0, 0);
}

// The entry of the menu bar at the path of texts ("File", "Open..."); null when there is none.
inline QAction* MenuItem(QMenuBar& bar, std::initializer_list<const char*> path) {
    QList<QAction*> actions = bar.actions();
    QAction* found = nullptr;
    for (const char* text : path) {
        found = nullptr;
        for (QAction* action : actions)
            if (!action->isSeparator() && Plain(action->text()) == QString::fromUtf8(text))
                found = action;
        if (found == nullptr)
            return nullptr;
        if (found->menu() != nullptr) {
            // Opening a menu brings its entries up to date.
            emit found->menu()->aboutToShow();
            actions = found->menu()->actions();
        }
    }
    return found;
}

// The entry of one menu with the text the user reads ("Dock"); null when there is none.
inline QAction* MenuEntry(QMenu& menu, const char* text) {
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && Plain(action->text()) == QString::fromUtf8(text))
            return action;
    return nullptr;
}

// Chooses the entry as a click would: only an enabled entry does something. False when the entry
// is missing or greyed.
inline bool Choose(QMenuBar& bar, std::initializer_list<const char*> path) {
    QAction* item = MenuItem(bar, path);
    if (item == nullptr || !item->isEnabled())
        return false;
    item->trigger();
    return true;
}

} // namespace menutest
