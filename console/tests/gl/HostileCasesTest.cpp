// Hostile cases of the recordings and exports, run through kivanocon on a macro under Xvfb, as a
// script would run them: picture sizes past the renderer's limit, pictures written to a full file
// system (a 40 KiB tmpfs, which needs root: the row is skipped with a note without it), past a
// file-size limit (the same failing writes without root) and through a link to /dev/full, and
// unusable scaling factors of "Export surface". Each row checks the exit status, the messages and
// what is left on the disk: every picture whole (a PNG from its signature to its end chunk),
// every failed one reported, no temporary file left, and no file where nothing may be written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(KIVANO_TEST_DATA_DIR) / "hostile";
constexpr const char* kImageFailure = "Failed to save image data to file.";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

struct RunResult {
    int status = -1;
    std::string output; // standard output and error, as they came
};

// Runs kivanocon on the macro in `folder` (its working folder), with its data, settings and
// temporary folders in `home`; with a file-size limit above 0 every file it writes is cut there
// (the write fails with EFBIG; the signal that comes with it is ignored).
RunResult RunKivanocon(const fs::path& folder, const fs::path& home, const std::string& macro,
                       rlim_t fileSizeLimit) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("XDG_DATA_HOME=") && !text.starts_with("XDG_CONFIG_HOME=") &&
            !text.starts_with("XDG_CACHE_HOME=") && !text.starts_with("TMPDIR="))
            environment.push_back(text);
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        fs::create_directories(home / name);
        environment.push_back(std::string(name) + "=" + (home / name).string());
    }
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = KIVANOCON_PATH;
    std::string macroArgument = macro;
    std::array<char*, 3> argv = {program.data(), macroArgument.data(), nullptr};

    // The output comes through a pipe: a file would be cut by the limit too.
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // The child inherits the limit and the ignored signal; this process has them only while it
    // starts the child.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    void (*previousHandler)(int) = SIG_DFL;
    if (fileSizeLimit > 0) {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = fileSizeLimit;
        if (setrlimit(RLIMIT_FSIZE, &limited) != 0)
            ADD_FAILURE() << "no file-size limit: " << std::strerror(errno);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    if (fileSizeLimit > 0) {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    RunResult result;
    if (spawned != 0) {
        close(pipeEnds[0]);
        ADD_FAILURE() << "cannot start " << KIVANOCON_PATH;
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    close(pipeEnds[0]);
    int wait = 0;
    waitpid(pid, &wait, 0);
    result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return result;
}

// A whole PNG: its signature first and its end chunk (with that chunk's fixed check sum) last.
bool IsWholePng(const fs::path& file) {
    const std::string bytes = ReadFile(file);
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    static const std::string end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return bytes.size() > signature.size() + end.size() && bytes.starts_with(signature) &&
           bytes.ends_with(end);
}

// The regular files of the folder (links not followed) whose names match.
std::vector<std::string> FilesMatching(const fs::path& folder, const std::regex& pattern) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, pattern))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The vertices of a text STL, in order.
std::vector<std::array<double, 3>> StlVertices(const fs::path& file) {
    std::vector<std::array<double, 3>> vertices;
    std::istringstream in(ReadFile(file));
    in.imbue(std::locale::classic());
    for (std::string word; in >> word;) {
        if (word != "vertex")
            continue;
        std::array<double, 3> v{};
        in >> v[0] >> v[1] >> v[2];
        vertices.push_back(v);
    }
    return vertices;
}

// A 40 KiB tmpfs mounted at the folder for its lifetime; not mounted without the right to.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& at, bool wanted) : m_at(at) {
        if (!wanted)
            return;
        fs::create_directories(at);
        if (mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=40k") == 0)
            m_mounted = true;
        else
            m_reason = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (m_mounted)
            umount2(m_at.c_str(), MNT_DETACH);
    }
    bool IsMounted() const { return m_mounted; }
    const std::string& GetReason() const { return m_reason; }

private:
    fs::path m_at;
    bool m_mounted = false;
    std::string m_reason;
};

enum class Setup {
    None,
    FullFileSystem, // the macro runs in a 40 KiB tmpfs
    FileSizeLimit,  // kivanocon's files are cut at 2 KiB
    DeviceLink,     // picture.png is a link to /dev/full
};

enum class Written {
    Nothing,              // no picture and no STL file
    Frames,               // frame_0000.png ... one per time step, each whole, each different
    FramesOrFailures,     // per time step a whole frame or a reported failure, at least one failure
    NoPictureThroughLink, // every picture failed, the link is still the link
    Stl,                  // out.stl: the tetrahedron times the factor
};

struct HostileCase {
    const char* name;
    const char* model;
    std::string load;      // the arguments of the load after the model's name
    std::string operation; // the macro's lines after the load
    Setup setup;
    int status;
    std::vector<std::string> messages; // each in the output
    Written written;
    double factor = 0.0;       // Stl: the scaling factor
    bool framesDiffer = false; // Frames: the rod turns visibly from each picture to the next
};

constexpr int kTimeSteps = 11;
const std::string kRecord = "operation Main.Study.Kinematics\nrun\nprint Main.Camera.Recorder.Counter\n";
std::string ExportSurface(const std::string& scale) {
    return "classoperation Main.F.S \"Export surface\" -f out.stl -s " + scale + " -r global\n";
}

const std::regex kFrameName("frame_[0-9]{4}\\.png");
const std::regex kAnyPicture(".*\\.png.*");
const std::regex kAnyStl(".*\\.stl.*");

} // namespace

TEST(HostileCases, RecordingsAndExportsFailLoudlyAndLeaveNoPartialFiles) {
    const std::string sizeRange = "is out of range :  [1..16384]";
    const std::string counter = "Main.Camera.Recorder.Counter = " + std::to_string(kTimeSteps) + ";";
    const std::string notFinite = "is not a finite number. The class operation is not run.";
    const HostileCase cases[] = {
        // One picture per time step of the analysis, none for its initial conditions.
        {"recorder 320 x 240",
         "recorded.kiv",
         "",
         kRecord,
         Setup::None,
         0,
         {counter},
         Written::Frames,
         0.0,
         true},
        {"recorder 16384 x 2",
         "recorded.kiv",
         " -def W=16384 -def H=2",
         kRecord,
         Setup::None,
         0,
         {counter},
         Written::Frames},
        {"recorder 16385 x 100",
         "recorded.kiv",
         " -def W=16385 -def H=100",
         kRecord,
         Setup::None,
         1,
         {"Numerical value of 'pxWidth' " + sizeRange},
         Written::Nothing},
        {"recorder 100 x 16385",
         "recorded.kiv",
         " -def W=100 -def H=16385",
         kRecord,
         Setup::None,
         1,
         {"Numerical value of 'pxHeight' " + sizeRange},
         Written::Nothing},
        {"recorder 100000 x 100000",
         "recorded.kiv",
         " -def W=100000 -def H=100000",
         kRecord,
         Setup::None,
         1,
         {"Numerical value of 'pxWidth' " + sizeRange},
         Written::Nothing},
        {"recorder on a full file system",
         "recorded.kiv",
         "",
         kRecord,
         Setup::FullFileSystem,
         1,
         {counter, kImageFailure},
         Written::FramesOrFailures},
        {"recorder past a file-size limit",
         "recorded.kiv",
         "",
         kRecord,
         Setup::FileSizeLimit,
         1,
         {counter, kImageFailure},
         Written::FramesOrFailures},
        {"recorder through a link to /dev/full",
         "recorded.kiv",
         " -def FIXEDNAME=1",
         kRecord,
         Setup::DeviceLink,
         1,
         {counter, kImageFailure},
         Written::NoPictureThroughLink},
        // Scaling factors of "Export surface": refused by name, not asked for and cancelled.
        {"scale nan",
         "surface.kiv",
         "",
         ExportSurface("nan"),
         Setup::None,
         1,
         {"Class-operation argument -s : 'nan' " + notFinite},
         Written::Nothing},
        {"scale inf",
         "surface.kiv",
         "",
         ExportSurface("inf"),
         Setup::None,
         1,
         {"Class-operation argument -s : 'inf' " + notFinite},
         Written::Nothing},
        {"scale 1e400",
         "surface.kiv",
         "",
         ExportSurface("1e400"),
         Setup::None,
         1,
         {"Class-operation argument -s : '1e400' " + notFinite},
         Written::Nothing},
        {"scale 0",
         "surface.kiv",
         "",
         ExportSurface("0"),
         Setup::None,
         1,
         {"Class-operation argument -s (scale) : '0' is zero"},
         Written::Nothing},
        {"scale -1 unquoted",
         "surface.kiv",
         "",
         ExportSurface("-1"),
         Setup::None,
         0,
         {"Scaling surface (scaling factor=-1)", "Surface file saved successfully."},
         Written::Stl,
         -1.0},
        {"scale 2",
         "surface.kiv",
         "",
         ExportSurface("2"),
         Setup::None,
         0,
         {"Scaling surface (scaling factor=2)", "Surface file saved successfully."},
         Written::Stl,
         2.0},
    };
    const char* tmp = std::getenv("KIVANO_TEST_TMP");
    const fs::path root = fs::path(tmp != nullptr ? tmp : fs::temp_directory_path().string()) /
                          ("hostile-" + std::to_string(getpid()));
    fs::remove_all(root);
    int index = 0;
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = root / ("home" + std::to_string(index));
        const fs::path folder = root / ("run" + std::to_string(index++));
        fs::create_directories(home);
        const SmallFileSystem small(folder, c.setup == Setup::FullFileSystem);
        if (c.setup == Setup::FullFileSystem && !small.IsMounted()) {
            std::cout << "[  SKIPPED ] row \"" << c.name << "\": a tmpfs cannot be mounted here ("
                      << small.GetReason()
                      << "; it needs root); the file-size limit row covers the same writes\n";
            continue;
        }
        fs::create_directories(folder);
        for (const char* file : {c.model, "tetra.stl"})
            fs::copy_file(kFixtures / file, folder / file);
        if (c.setup == Setup::DeviceLink)
            fs::create_symlink("/dev/full", folder / "picture.png");
        WriteFile(folder / "run.kivmcr",
                  "load \"" + std::string(c.model) + "\"" + c.load + "\n" + c.operation);

        const RunResult run =
            RunKivanocon(folder, home, "run.kivmcr", c.setup == Setup::FileSizeLimit ? 2048 : 0);
        const std::string& out = run.output;
        EXPECT_EQ(run.status, c.status) << out;
        for (const std::string& message : c.messages)
            EXPECT_NE(out.find(message), std::string::npos) << message << "\n" << out;
        EXPECT_EQ(out.find("...saving canceled"), std::string::npos) << out;
        // A failed picture or export leaves no temporary file behind.
        EXPECT_EQ(FilesMatching(folder, std::regex(".*saving.*")), std::vector<std::string>{});

        const std::vector<std::string> frames = FilesMatching(folder, kFrameName);
        const std::size_t failures = Occurrences(out, kImageFailure);
        switch (c.written) {
        case Written::Nothing:
            EXPECT_EQ(FilesMatching(folder, kAnyPicture), std::vector<std::string>{});
            EXPECT_EQ(FilesMatching(folder, kAnyStl), std::vector<std::string>{"tetra.stl"});
            break;
        case Written::Frames: {
            std::vector<std::string> expected;
            for (int k = 0; k < kTimeSteps; ++k) {
                char name[32];
                std::snprintf(name, sizeof name, "frame_%04d.png", k);
                expected.emplace_back(name);
            }
            EXPECT_EQ(frames, expected) << out;
            if (frames != expected)
                break;
            EXPECT_EQ(failures, 0u);
            // Each picture shows its own step: the rod turns between any two of them.
            for (int k = 0; k < kTimeSteps; ++k) {
                EXPECT_TRUE(IsWholePng(folder / frames[k])) << frames[k];
                if (k > 0 && c.framesDiffer) {
                    EXPECT_NE(ReadFile(folder / frames[k]), ReadFile(folder / frames[k - 1])) << frames[k];
                }
            }
            break;
        }
        case Written::FramesOrFailures:
            EXPECT_GE(failures, 1u) << out;
            EXPECT_EQ(frames.size() + failures, static_cast<std::size_t>(kTimeSteps)) << out;
            for (const std::string& frame : frames)
                EXPECT_TRUE(IsWholePng(folder / frame)) << frame;
            break;
        case Written::NoPictureThroughLink:
            EXPECT_EQ(failures, static_cast<std::size_t>(kTimeSteps)) << out;
            EXPECT_TRUE(fs::is_symlink(folder / "picture.png"));
            EXPECT_EQ(fs::read_symlink(folder / "picture.png"), "/dev/full");
            EXPECT_EQ(frames, std::vector<std::string>{});
            break;
        case Written::Stl: {
            const std::vector<std::array<double, 3>> vertices = StlVertices(folder / "out.stl");
            const std::vector<std::array<double, 3>> source = StlVertices(folder / "tetra.stl");
            EXPECT_EQ(vertices.size(), source.size()) << out;
            if (vertices.size() != source.size())
                break;
            // Each facet's corners are the source facet's times the factor (a mirrored facet may
            // list them in the other order). The file writes 16 significant digits, and the
            // coordinates times the factor are exact here (0, 1, 2, -1).
            for (std::size_t f = 0; f + 2 < source.size(); f += 3) {
                std::vector<std::array<double, 3>> got(vertices.begin() + f, vertices.begin() + f + 3);
                std::vector<std::array<double, 3>> want;
                for (std::size_t i = 0; i < 3; ++i)
                    want.push_back({c.factor * source[f + i][0], c.factor * source[f + i][1],
                                    c.factor * source[f + i][2]});
                // -0 and 0 are the same coordinate.
                for (auto* corners : {&got, &want})
                    for (auto& corner : *corners)
                        for (double& x : corner)
                            x += 0.0;
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
                EXPECT_EQ(got, want) << "facet " << f / 3;
            }
            break;
        }
        }
    }
    fs::remove_all(root);
}
