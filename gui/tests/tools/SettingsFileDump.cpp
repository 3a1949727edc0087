// Writes a settings file with known contents for the independent checks of its format: the
// streams of every storage path, a layout "L1" with one key of each value type, and the
// factory tracking number. Usage: gui_settings_dump <file> [<main file>]; with a main file the
// file names it as its main file and in its list of open files (a project that loads it).
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/shell/ZRTSettingsStore.h"

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: gui_settings_dump <file> [<main file>]\n");
        return 2;
    }
    ZRTStructuredStorageImpl storage;
    if (!storage.Open(argv[1], false))
        return 1;
    storage.SelectLayout(u"L1");
    {
        ZRTSettingsStore store(&storage);
        if (!store.CreateKey("Workspace\\DockingManager-128"))
            return 1;
        const std::uint8_t bytes[] = {0, 1, 2, 250, 255};
        if (!store.Write("Count", std::uint32_t{4000000000u}) ||
            !store.Write("Title", "Model \xC3\xA9 view") || !store.Write("State", bytes, sizeof bytes))
            return 1;
    }
    storage.WriteStream(*ConfigStoragePath, u"", u"factorytrackingnumber.txt", "8");
    storage.WriteStream(*FilesStoragePath, u"", u"mainfile.txt", argc == 3 ? argv[2] : "/models/arm.kiv");
    if (argc == 3)
        storage.WriteStream(*FilesStoragePath, u"", u"filelist.txt", std::string(argv[2]) + "\n");
    storage.WriteStream(*LayoutSettingStoragePath, u"", u"activelayoutname.txt", "L1");
    storage.WriteStream(*PropertiesStoragePath, u"CModelViewPane1001", u"Data", "Data = {};");
    storage.Close();
    return 0;
}
