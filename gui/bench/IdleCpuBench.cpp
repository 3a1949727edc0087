// The desktop at rest: the built `kivano` started under an X server of its own (Xvfb, Mesa's
// software rasteriser) with the pendulum example on its command line, left alone once the model is
// loaded and the program has settled, and the processor time of all its threads (utime + stime of
// /proc/<pid>/stat) read over ten seconds. Three cases, each brought to front as a person does,
// through the View menu's keys in the main window (a pane that is a tab behind another is hidden by
// its entry and shown in front by the entry chosen again; the keyboard reaches no tab otherwise):
//   NoViewVisible   View > Information, twice: the welcome page in front of the views and charts
//   ModelView       nothing: a start with a model shows Model View 1 in front
//   Chart           View > Charts > Chart 1, twice
// Counters: cpu_s_per_10s (the minimum over the repetitions, with --benchmark_repetitions; each
// round is a fresh start), and the start's settling time. Wall-clock minutes per case; nothing is
// compared with a peer, the desktop's idle cost is the measure. Run it beside nothing heavy: the
// counter is processor time, not wall time, but a loaded machine slows the start.
//
//   build/gui/gui_bench --benchmark_filter=IdleCpu

#include "gui/bench/GuiBenchSupport.h"

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a start may take to load the model before the round fails, and how long the program
// is left alone after the load (and after the keys) before the measurement: the editor's caret,
// which blinks for ten seconds after the user's last hand in the editor, has stopped by then.
constexpr auto kLoadBound = std::chrono::seconds(120);
constexpr auto kSettle = std::chrono::seconds(12);
constexpr auto kMeasured = std::chrono::seconds(10);

// A child process started with an argument list (no shell) and the environment given; ended with
// SIGTERM, then SIGKILL, when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const fs::path& folder = {}) {
        std::vector<char*> argv;
        for (const std::string& word : arguments)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(errno));
        if (m_pid == 0) {
            // The child ends with the benchmark, however the benchmark ends; its output goes to
            // nowhere (descriptors without FD_CLOEXEC stay open); the folder is its working folder.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, 1);
            dup2(nowhere, 2);
            if (!folder.empty() && chdir(folder.c_str()) != 0)
                _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Child() {
        if (m_pid <= 0 || Ended())
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 100 && !Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Ended()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Ended() {
        if (m_ended)
            return true;
        m_ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        return m_ended;
    }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
};

// An X server of its own, as scripts/xvfb-test starts one: 1280 x 1024 at 24 bits, the display
// number it chose itself (-displayfd), only clients with its random cookie admitted, kept alive
// when its last client goes (-noreset).
class XServer {
public:
    explicit XServer(const fs::path& folder) : m_authority(folder / "Xauthority") {
        unsigned char cookie[16];
        std::random_device random;
        for (unsigned char& byte : cookie)
            byte = static_cast<unsigned char>(random());
        WriteAuthority(cookie);
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("no pipe for Xvfb");
        m_server = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(ends[1]), "-auth",
                                     m_authority.string(), "-screen", "0", "1280x1024x24", "-noreset",
                                     "-nolisten", "tcp"},
            std::vector<std::string>(environ, EnvironmentEnd()));
        close(ends[1]);
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd wait{ends[0], POLLIN, 0};
            if (poll(&wait, 1, 1000) <= 0)
                continue;
            char chunk[64];
            const ssize_t read = ::read(ends[0], chunk, sizeof chunk);
            if (read <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(read));
        }
        close(ends[0]);
        if (text.empty() || text.find('\n') == std::string::npos)
            throw std::runtime_error("Xvfb did not start");
        m_display = ":" + text.substr(0, text.find('\n'));
    }
    const std::string& Display() const { return m_display; }
    const fs::path& Authority() const { return m_authority; }

private:
    static char** EnvironmentEnd() {
        char** end = environ;
        while (*end != nullptr)
            ++end;
        return end;
    }
    // One MIT-MAGIC-COOKIE-1 entry for any address and display.
    void WriteAuthority(const unsigned char* cookie) {
        std::string entry;
        const auto counted = [&entry](const std::string& data) {
            entry += static_cast<char>(data.size() >> 8);
            entry += static_cast<char>(data.size() & 0xff);
            entry += data;
        };
        entry += '\xff';
        entry += '\xff';
        counted("");
        counted("");
        counted("MIT-MAGIC-COOKIE-1");
        counted(std::string(reinterpret_cast<const char*>(cookie), 16));
        const int file = open(m_authority.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (file < 0 || write(file, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size()))
            throw std::runtime_error("cannot write the X authority file");
        close(file);
    }

    fs::path m_authority;
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

// What the keyboard does on the X server, through libX11 and libXtst loaded at run time (the
// program needs no X development files beyond Xlib's header).
class Keyboard {
public:
    Keyboard(const std::string& display, const fs::path& authority) {
        m_x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        m_xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (m_x11 == nullptr || m_xtst == nullptr)
            throw std::runtime_error("libX11 or libXtst is missing");
        Load(m_x11, "XOpenDisplay", m_open);
        Load(m_x11, "XCloseDisplay", m_close);
        Load(m_x11, "XDefaultRootWindow", m_root);
        Load(m_x11, "XQueryTree", m_queryTree);
        Load(m_x11, "XGetWindowProperty", m_property);
        Load(m_x11, "XGetWindowAttributes", m_attributes);
        Load(m_x11, "XInternAtom", m_atom);
        Load(m_x11, "XFree", m_free);
        Load(m_x11, "XSetInputFocus", m_focus);
        Load(m_x11, "XSync", m_sync);
        Load(m_x11, "XKeysymToKeycode", m_keycode);
        Load(m_xtst, "XTestFakeKeyEvent", m_fakeKey);
        setenv("XAUTHORITY", authority.c_str(), 1);
        m_display = m_open(display.c_str());
        if (m_display == nullptr)
            throw std::runtime_error("cannot open the X display " + display);
    }
    ~Keyboard() {
        if (m_display != nullptr)
            m_close(m_display);
        if (m_xtst != nullptr)
            dlclose(m_xtst);
        if (m_x11 != nullptr)
            dlclose(m_x11);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // The largest viewable top-level window of the process; 0 when it shows none yet.
    Window MainWindowOf(pid_t pid) {
        Window root = m_root(m_display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (m_queryTree(m_display, root, &root, &parent, &children, &count) == 0)
            return 0;
        const Atom pidAtom = m_atom(m_display, "_NET_WM_PID", False);
        Window best = 0;
        long bestArea = 0;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (m_attributes(m_display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (m_property(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) != Success ||
                data == nullptr)
                continue;
            const bool ours =
                items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
            m_free(data);
            const long area = static_cast<long>(attributes.width) * attributes.height;
            if (ours && area > bestArea) {
                best = children[i];
                bestArea = area;
            }
        }
        if (children != nullptr)
            m_free(children);
        return best;
    }
    void Focus(Window window) {
        m_focus(m_display, window, RevertToPointerRoot, CurrentTime);
        m_sync(m_display, False);
    }
    void Key(KeySym key, bool down) {
        m_fakeKey(m_display, m_keycode(m_display, key), down ? True : False, 0);
        m_sync(m_display, False);
    }
    void Tap(KeySym key) {
        Key(key, true);
        Key(key, false);
    }
    // Alt and the key together, as a menu's mnemonic is chosen from the menu bar.
    void AltTap(KeySym key) {
        Key(XK_Alt_L, true);
        Tap(key);
        Key(XK_Alt_L, false);
    }

private:
    template <typename Function> static void Load(void* library, const char* name, Function& function) {
        function = reinterpret_cast<Function>(dlsym(library, name));
        if (function == nullptr)
            throw std::runtime_error(std::string("no ") + name);
    }

    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    Display* m_display = nullptr;
    Display* (*m_open)(const char*) = nullptr;
    int (*m_close)(Display*) = nullptr;
    Window (*m_root)(Display*) = nullptr;
    Status (*m_queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*m_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                      unsigned long*, unsigned char**) = nullptr;
    Status (*m_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    Atom (*m_atom)(Display*, const char*, Bool) = nullptr;
    int (*m_free)(void*) = nullptr;
    int (*m_focus)(Display*, Window, int, Time) = nullptr;
    int (*m_sync)(Display*, Bool) = nullptr;
    KeyCode (*m_keycode)(Display*, KeySym) = nullptr;
    int (*m_fakeKey)(Display*, unsigned int, Bool, unsigned long) = nullptr;
};

// The processor seconds of all the threads of the process so far (utime + stime).
double ProcessorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        throw std::runtime_error("the process has ended");
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The text of the program's output log in its private data folder; empty before it has one.
std::string OutputLog(const fs::path& dataHome) {
    std::error_code error;
    const fs::path kivano = dataHome / "Kivano";
    if (!fs::is_directory(kivano, error))
        return {};
    for (const fs::directory_entry& version : fs::directory_iterator(kivano, error)) {
        std::ifstream in(version.path() / "logs" / "Kivano.output.log");
        if (in)
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return {};
}

bool WaitFor(const std::function<bool()>& condition, Clock::duration bound) {
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

enum class InFront { NoView, ModelView, Chart };

// One start: the processor seconds per ten seconds of the settled program with the case in front.
double MeasureStart(InFront front, double& settleSeconds) {
    const fs::path folder = guibench::ScratchFolder() / "idle";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const XServer server(folder);
    const fs::path work = folder / "pendulum";
    fs::copy(fs::path(KIVANO_EXAMPLES_DIR) / "pendulum", work, fs::copy_options::recursive);

    // Every folder the program writes lies in the round's folder.
    const fs::path home = folder / "home";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) == 0 || text.rfind("HOME=", 0) == 0 || text.rfind("TMPDIR=", 0) == 0 ||
            text.rfind("DISPLAY=", 0) == 0 || text.rfind("XAUTHORITY=", 0) == 0 ||
            text.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        environment.push_back(text);
    }
    for (const char* name :
         {"CONFIG_HOME", "DATA_HOME", "CACHE_HOME", "STATE_HOME", "DOCUMENTS_DIR", "RUNTIME_DIR"}) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        fs::create_directories(home / lower);
        fs::permissions(home / lower, fs::perms::owner_all, fs::perm_options::replace);
        environment.push_back(std::string("XDG_") + name + "=" + (home / lower).string());
    }
    environment.push_back("XDG_CONFIG_DIRS=" + (home / "etc").string());
    environment.push_back("XDG_DATA_DIRS=" + (home / "share").string());
    environment.push_back("HOME=" + home.string());
    environment.push_back("TMPDIR=" + home.string());
    environment.push_back("DISPLAY=" + server.Display());
    environment.push_back("XAUTHORITY=" + server.Authority().string());

    const auto started = Clock::now();
    // KIVANO_IDLE_PROGRAM names another build of the program to measure (a copy of an earlier one
    // beside the built program, say); the built kivano otherwise.
    const char* program = std::getenv("KIVANO_IDLE_PROGRAM");
    Child kivano({program != nullptr ? program : KIVANO_DESKTOP_PROGRAM, (work / "pendulum.kiv").string()},
                 environment, work);
    Keyboard keyboard(server.Display(), server.Authority());
    Window window = 0;
    if (!WaitFor([&] { return kivano.Ended() || (window = keyboard.MainWindowOf(kivano.Pid())) != 0; },
                 kLoadBound) ||
        kivano.Ended())
        throw std::runtime_error("kivano showed no window");
    // The load's end is in the output log.
    const fs::path dataHome = home / "data_home";
    if (!WaitFor(
            [&] {
                return kivano.Ended() ||
                       OutputLog(dataHome).find("Loaded successfully.") != std::string::npos;
            },
            kLoadBound) ||
        kivano.Ended())
        throw std::runtime_error("kivano did not load the pendulum");
    settleSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::this_thread::sleep_for(kSettle);

    if (front != InFront::ModelView) {
        // The View menu's entry of a pane that is a tab behind another hides it; chosen again, it
        // shows the pane in front of its group.
        keyboard.Focus(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int choice = 0; choice < 2; ++choice) {
            keyboard.AltTap(XK_v);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (front == InFront::NoView) {
                keyboard.Tap(XK_i);
            } else {
                keyboard.Tap(XK_a);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                keyboard.Tap(XK_1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        std::this_thread::sleep_for(kSettle);
    }

    const double before = ProcessorSeconds(kivano.Pid());
    const auto from = Clock::now();
    std::this_thread::sleep_for(kMeasured);
    const double after = ProcessorSeconds(kivano.Pid());
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    return (after - before) * 10.0 / wall;
}

void IdleCpu(benchmark::State& state, InFront front) {
    double best = 1e300;
    double settle = 0.0;
    for (auto _ : state) {
        try {
            best = std::min(best, MeasureStart(front, settle));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.counters["cpu_s_per_10s"] = best;
    state.counters["load_s"] = settle;
}

BENCHMARK_CAPTURE(IdleCpu, NoViewVisible, InFront::NoView)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(IdleCpu, ModelView, InFront::ModelView)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(IdleCpu, Chart, InFront::Chart)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
