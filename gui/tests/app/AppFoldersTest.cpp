// The program's folders of the application (AppFolders) before they are made: the paths built on
// them. The folders a start makes are tested on a start of its own (ProgramFoldersTest.cpp).

#include "gui/app/AppFolders.h"

#include <gtest/gtest.h>

namespace {

TEST(AppFoldersTest, PathsOfTheStartPageAndTheRecentLists) {
    const AppFolders folders;
    // Before the folders are made the paths are the bare file names under "/".
    EXPECT_EQ(folders.GetGettingStartedPath(), "/GettingStarted.html");
    EXPECT_EQ(folders.GetRecentFilesListPath(), "/RecentKivFiles.list.kivml");
    EXPECT_EQ(folders.GetRecentWorkspaceFilesListPath(), "/RecentZavuvAndMainFiles.list.kivml");
}

} // namespace
