#pragma once
// The two logs of a running Kivano, in the "logs" folder of the user's per-version data folder:
// the output log, which receives the logger's records and which the output pane reads, and the
// full log, which receives everything the engine prints and the text the output pane reads,
// so that it holds the whole output of the run. Both are made afresh at every start. Instances
// running side by side never share a pair: a pair is in use while its instance holds a lock on
// both files, and a start takes the first free pair of Kivano.output.log and Kivano.full.log,
// then Kivano00.output.log and Kivano.00.full.log, up to Kivano99.output.log and
// Kivano.99.full.log. The lock goes with its process, so the pair of an instance that crashed is
// free again.

#include <cstdio>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

class CKivanoLogs {
public:
    // A logs object with nothing set and nothing open.
    static std::unique_ptr<CKivanoLogs> CreateLogs();
    virtual ~CKivanoLogs() = default;

    // The output log for reading, or null before Open and after Close.
    virtual std::FILE* GetOutputLogFile() = 0;
    // The full log for writing, or null before Open and after Close.
    virtual std::ostream* GetFullLogStream() = 0;
    // The paths of the open logs; empty before Open succeeded.
    virtual const std::string& GetOutputLogPath() const = 0;
    virtual const std::string& GetFullLogPath() const = 0;
    virtual const std::string& GetRoamingDataFolder() const = 0;
    virtual const std::string& GetLocalDataFolder() const = 0;
    // Closes both logs and gives their locks up.
    virtual void Close() = 0;
    // Without a folder: the per-version data folder (made when missing) is both the roaming and
    // the local data folder. With one: that folder, which must exist or be made, is the roaming
    // data folder. False when the folder could not be made.
    virtual bool SetLogFolder(const std::optional<std::string>& folder) = 0;
    // Makes the logs in the "logs" folder of the roaming data folder, takes the first free pair,
    // empties it, sends the engine's output to the full log and the logger's records to the
    // output log (those held so far first). False, with nothing connected, when no pair could be
    // had or the engine refused its output file.
    virtual bool Open() = 0;
};
