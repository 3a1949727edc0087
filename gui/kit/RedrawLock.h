#pragma once
// The redraw switch of a window, nesting: the first lock on a window stops its painting
// (setUpdatesEnabled(false)), the last release starts it again. The counts of all windows stand
// in one map of the process; user-interface thread only.

class QWidget;

class RedrawLock {
public:
    explicit RedrawLock(QWidget* window);
    ~RedrawLock();
    RedrawLock(const RedrawLock&) = delete;
    RedrawLock& operator=(const RedrawLock&) = delete;

    // The nesting count of the window, 0 when it is not locked.
    static int GetLockCount(const QWidget* window);

private:
    QWidget* m_window;
};
