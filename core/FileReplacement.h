#pragma once
// Saving a file whole: the new contents go into a new file beside the file they replace, which
// then takes the place of the old one by a rename, so that a failed or interrupted save leaves
// the old contents as they were. What stands at the name is respected:
//   - a symbolic link is followed (through chains of links) and the file it names is replaced;
//     the link stays a link. A link to a missing file makes that file;
//   - the new file gets the permission bits of the file it replaces (and its owner and group
//     where the process may set them); a new file gets the usual mode, 0666 less the umask;
//   - a name that stands for something other than a regular file (a folder, a device, a named
//     pipe, a socket) is refused: nothing is written and nothing is changed.
//
// Use:
//     FileReplacement replacement(path);
//     if (replacement.IsRefused()) ... GetRefusal() says why
//     write the whole contents into GetTemporaryPath() ...
//     if (!replacement.Commit()) ... GetFailure() says why
// A replacement that is not committed removes its temporary file when it ends.

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

class FileReplacement {
public:
    explicit FileReplacement(std::string_view path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Why the name cannot be saved to (it is no regular file, or its links go round in circles);
    // empty when the save may go ahead.
    const std::string& GetRefusal() const { return m_refusal; }
    bool IsRefused() const { return !m_refusal.empty(); }
    // Whether the new file beside the target could be made; false for a refused name and when
    // the folder of the target does not exist or takes no new files (GetFailure says why).
    bool IsOpen() const { return !m_temporary.empty(); }
    // The file the save replaces: the name with its symbolic links resolved.
    const std::string& GetTargetPath() const { return m_target; }
    // The new, empty file beside the target into which the whole new contents are written.
    const std::string& GetTemporaryPath() const { return m_temporary; }

    // Gives the new file the target's mode, flushes it to the disk and renames it over the target.
    // False (the new file removed, the target unchanged) when that fails.
    bool Commit();
    // Removes the new file; the target stays as it was.
    void Discard();
    // The reason of the last failure (making the new file or committing it); empty otherwise.
    const std::string& GetFailure() const { return m_failure; }

private:
    std::string m_target;
    std::string m_temporary;
    std::string m_refusal;
    std::string m_failure;
    bool m_targetExists = false;
    unsigned m_mode = 0;
    unsigned m_owner = 0;
    unsigned m_group = 0;
};

// How a whole-file save through a FileReplacement ended.
enum class FileReplaceResult {
    Done,
    Refused,       // the name stands for no regular file (FileReplacement::GetRefusal)
    OpenFailed,    // the new file could not be made
    WriteFailed,   // the text could not be written completely
    ReplaceFailed, // the new file could not take the target's place
};

// Writes the text as the whole new contents of the file. `reason` receives the refusal or the
// system's reason of a failure.
FileReplaceResult ReplaceFileContents(std::string_view path, std::string_view text, std::string& reason);

// Writes the whole new contents of the file through `write`, which writes them to the stream it is
// given, and puts them in place only when every byte reached the disk. An exception from `write`
// passes through and leaves the old file as it was. `reason` receives the refusal or the system's
// reason of a failure ("No space left on device").
FileReplaceResult ReplaceFileByWriting(std::string_view path, const std::function<void(std::ostream&)>& write,
                                       std::string& reason);

// The text of a failed whole-file save for a message: what failed and the reason.
std::string DescribeFileReplaceFailure(FileReplaceResult result, const std::string& reason);
