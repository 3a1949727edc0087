#pragma once
// Windows placed in the panes of a splitter, with their ideal sizes: the chart panes' output tree
// and grids, the settings and properties panes' trees.

#include <QSize>

#include <source_location>

class QSplitter;
class QWidget;

// Places `window` as the splitter's pane at (row, column) with the ideal size `size` (its width
// for a horizontal splitter, its height for a vertical one); the last pane takes the remaining
// space whatever its ideal size. A window that could not be made (null) throws
// ExceptionDecl<1> with the text "Failed to create window in splitter: " + `className` and the
// place of the failure. Answers 1.
int createWndInSplitter(QWidget* window, const char* className, int row, int column, QSplitter& splitter,
                        QSize size, std::source_location where = std::source_location::current());
