#pragma once
// Helpers for the tests of data files: a time study that recorded a few steps, an output folder
// with values of every shape the layouts store, a fresh folder for the files, and h5dump.

#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/tests/StudyTestSupport.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

class KivIntVar;

namespace datafiletest {

// A fresh folder for one test's files, removed when the test ends.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// What `h5dump -H -A` (or other options) prints for the file.
std::string Dump(const std::string& options, const std::string& fileName);

// The values of one float or integer value: its shape and elements as doubles.
struct ValueSnapshot {
    std::string path;
    int rank = 0;
    std::vector<std::int32_t> sizes;
    std::vector<double> elements;
    bool operator==(const ValueSnapshot&) const = default;
};
// Test output: the path, the sizes and the elements.
void PrintTo(const ValueSnapshot& value, std::ostream* out);
// Every float and integer value below the folder, depth first.
std::vector<ValueSnapshot> Snapshot(KivFolder* folder);
// Zeroes every float and integer value below the folder and gives it one element.
void Scramble(KivFolder* folder);

// A study "Study" that recorded five steps of x = 2t and y = x + 1 below "Model", and an output
// folder that also holds a scalar "s" = 2.5, a 3-by-2 integer "m" and a reference "r" to the
// folder Model of the output.
class DataFileTest : public studytest::StudyTest {
protected:
    void SetUp() override;
    KivOutputFolder& Output() { return study->GetOutputFolder(); }
    // Runs "Save data" or "Load data" on the output folder with the argument text.
    void RunOperation(const char* name, const std::string& argumentText);

    studytest::TestTimeStudy* study = nullptr;
    KivFloat* scalar = nullptr;
    KivInt* matrix = nullptr;
    KivRefObject* reference = nullptr;
};

} // namespace datafiletest
