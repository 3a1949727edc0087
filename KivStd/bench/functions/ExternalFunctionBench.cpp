// Calls of external model functions against their peers in the same run; each benchmark prints
// the ratio Kivano / peer of the fastest runs:
//   - a native 3-vector function (the tests' library export "scale") called from a model's
//     KivFunEx against a direct call of the same export with the same data;
//   - the same function in Python (the tests' module extfuns.py, "first" and "scaled") called
//     through the embedded bridge against calling it through the CPython API directly.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/python/APythonExDllContainer.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "KivStd/bench/BenchSupport.h"

namespace {

const std::filesystem::path kTestData = KIVANO_TEST_DATA_DIR;

// Kivano with a standard application and a loaded model that declares the native and the Python
// form of a scaling function of 3-vectors.
struct Loaded {
    Loaded() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivGUIPluginModule()};
        KivanoStartup(modules);
        folder = std::filesystem::temp_directory_path() / ("kivano-extfun-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(kTestData / "extfuns.py", folder / "extfuns.py");
        app = std::make_unique<HeadlessStdApp>();
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
        APythonExDllContainer::SetCandidates({{KIVANO_PYTHON_VERSION, KIVANO_PYTHON_BRIDGE}});
        const std::filesystem::path file = folder / "model.kiv";
        std::ofstream(file) << "#path KIVANO_PATH_PYTHONHOME \"/usr\"\nMain = {\n"
                               "  KivFunEx Native = { KivFloat Return = {0.0, 0.0, 0.0};\n"
                               "    KivFunExMonoC scale = { DllFile = \"" KIVANO_TEST_EXTFUN_LIBRARY "\";\n"
                               "      ArgList = { KivFloat v = {0.0, 0.0, 0.0}; KivFloat k = 0.0; }; }; };\n"
                               "  KivFunEx Python = { KivFloat Return = {0.0, 0.0, 0.0};\n"
                               "    KivFunExMonoPy scaled = { ModuleFile = \"extfuns.py\";\n"
                               "      ArgList = { KivFloat v = {0.0, 0.0, 0.0}; KivFloat k = 0.0; }; }; };\n"
                               "  KivFunEx PythonPlain = { KivFloat Return = {0.0, 0.0, 0.0};\n"
                               "    KivFunExMonoPy first = { ModuleFile = \"extfuns.py\";\n"
                               "      ArgList = { KivFloat v = {0.0, 0.0, 0.0}; }; }; };\n"
                               "};\n";
        app->LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
        vector->SetVectorSize(3);
        (*vector)[0] = 1.0;
        (*vector)[1] = -2.0;
        (*vector)[2] = 0.5;
        factor->SetDimensions(std::vector<std::int32_t>{});
        (*factor)[0] = 2.5;
    }
    ~Loaded() {
        app.reset();
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    KivFunction& Function(const char* name) {
        auto* function = dynamic_cast<KivFunction*>(app->GetMainFolder().FindByPath(name));
        if (function == nullptr)
            throw std::runtime_error(std::string("the bench model has no function ") + name);
        return *function;
    }

    std::filesystem::path folder;
    std::unique_ptr<HeadlessStdApp> app;
    std::unique_ptr<AFloatData> vector = std::make_unique<AFloatData>();
    std::unique_ptr<AFloatData> factor = std::make_unique<AFloatData>();
};

Loaded& Kivano() {
    static Loaded loaded;
    return loaded;
}

// Runs the Kivano call per iteration and the peer as often, fastest against fastest.
template <typename Call, typename Peer>
void RunAgainstPeer(benchmark::State& state, Call&& call, Peer&& peer) {
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double peerBest = benchsupport::Fastest(static_cast<int>(state.iterations()), peer);
    state.counters["ratio"] = best / peerBest;
}

void BM_NativeScaleFromAModelFunction(benchmark::State& state) {
    Loaded& kivano = Kivano();
    KivFunction& function = kivano.Function("Native");
    const KivArgumentList arguments = {kivano.vector.get(), kivano.factor.get()};
    const AUsrIO::CallPlace call;
    // The peer: the same export called directly on the same data.
    void* library = dlopen(KIVANO_TEST_EXTFUN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto scale = reinterpret_cast<bool (*)(IKivano::IAData*, IKivano::IAData**)>(dlsym(library, "scale"));
    AFloatData result;
    result.SetVectorSize(3);
    IKivano::IAData* data[] = {kivano.vector.get(), kivano.factor.get(), nullptr};
    RunAgainstPeer(
        state, [&] { benchmark::DoNotOptimize(function.Call(call, arguments)); },
        [&] { benchmark::DoNotOptimize(scale(&result, data)); });
    dlclose(library);
}
BENCHMARK(BM_NativeScaleFromAModelFunction);

// The CPython peer: the module's function called with the vector and the factor as Python
// values, the answer read back into doubles.
struct PythonPeer {
    explicit PythonPeer(const std::string& function) {
        const PyGILState_STATE state = PyGILState_Ensure();
        PyObject* util = PyImport_ImportModule("importlib.util");
        const std::string path = (Kivano().folder / "extfuns.py").string();
        PyObject* spec =
            PyObject_CallMethod(util, "spec_from_file_location", "ss", "extfuns_peer", path.c_str());
        module = PyObject_CallMethod(util, "module_from_spec", "O", spec);
        PyObject* loader = PyObject_GetAttrString(spec, "loader");
        Py_XDECREF(PyObject_CallMethod(loader, "exec_module", "O", module));
        callable = PyObject_GetAttrString(module, function.c_str());
        Py_XDECREF(loader);
        Py_XDECREF(spec);
        Py_XDECREF(util);
        PyGILState_Release(state);
    }
    bool Call(const AFloatData& v, const AFloatData& k, double* out, bool withFactor) {
        const PyGILState_STATE state = PyGILState_Ensure();
        PyObject* list = PyList_New(3);
        for (int i = 0; i < 3; ++i)
            PyList_SET_ITEM(list, i, PyFloat_FromDouble(v[i]));
        PyObject* scalar = PyFloat_FromDouble(k[0]);
        PyObject* arguments = withFactor ? PyTuple_Pack(2, list, scalar) : PyTuple_Pack(1, list);
        Py_DECREF(scalar);
        PyObject* answer = PyObject_Call(callable, arguments, nullptr);
        bool done = answer != nullptr;
        if (done && PyObject_HasAttrString(answer, "tolist")) {
            PyObject* plain = PyObject_CallMethod(answer, "tolist", nullptr);
            Py_DECREF(answer);
            answer = plain;
        }
        for (int i = 0; done && i < 3; ++i)
            out[i] = PyFloat_AsDouble(PyList_GetItem(answer, i));
        Py_XDECREF(answer);
        Py_DECREF(arguments);
        Py_DECREF(list);
        PyGILState_Release(state);
        return done;
    }
    PyObject* module = nullptr;
    PyObject* callable = nullptr;
};

void RunPython(benchmark::State& state, const char* name, const char* function, bool withFactor) {
    Loaded& kivano = Kivano();
    KivFunction& model = kivano.Function(name);
    const KivArgumentList arguments = withFactor ? KivArgumentList{kivano.vector.get(), kivano.factor.get()}
                                                 : KivArgumentList{kivano.vector.get()};
    const AUsrIO::CallPlace call;
    if (model.Call(call, arguments) == nullptr || !Py_IsInitialized()) { // starts the embedded interpreter
        state.SkipWithError("the Python function does not run");
        return;
    }
    PythonPeer peer(function);
    double out[3];
    RunAgainstPeer(
        state, [&] { benchmark::DoNotOptimize(model.Call(call, arguments)); },
        [&] { benchmark::DoNotOptimize(peer.Call(*kivano.vector, *kivano.factor, out, withFactor)); });
}

// A function that answers its argument: the cost of the bridge itself.
void BM_PythonIdentityFromAModelFunction(benchmark::State& state) {
    RunPython(state, "PythonPlain", "first", false);
}
BENCHMARK(BM_PythonIdentityFromAModelFunction);

// The numpy scaling of a 3-vector.
void BM_PythonNumpyScaleFromAModelFunction(benchmark::State& state) {
    RunPython(state, "Python", "scaled", true);
}
BENCHMARK(BM_PythonNumpyScaleFromAModelFunction);

} // namespace
