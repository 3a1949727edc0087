// Kivano's Python bridge: embeds the CPython this library is built against and runs functions of
// Python module files for model functions. Kivano reaches it only through the C exports and the
// interfaces of KivStd/python/PythonBridge.h; it links nothing of Kivano and handles Kivano data through
// the IKivano::IAData interface alone.
//
// Values convert both ways as integer, real and text data of up to two dimensions: a scalar is a
// Python int, float or str, a vector a list, a matrix a list of row lists. An answer may also be
// any object with a tolist() method (a numpy array, a numpy scalar).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "KivStd/python/PythonBridge.h"
#include "Kivlang/IAData.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

using IKivano::IAData;

namespace {

// A new reference that is given back at the end of its scope.
class PyRef {
public:
    PyRef() = default;
    explicit PyRef(PyObject* object) : m_object(object) {}
    ~PyRef() { Py_XDECREF(m_object); }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyObject* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    PyObject* release() {
        PyObject* object = m_object;
        m_object = nullptr;
        return object;
    }

private:
    PyObject* m_object = nullptr;
};

std::string Utf8(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        char32_t c = *text;
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The text of the Python exception being raised ("ZeroDivisionError: division by zero"), which
// is cleared.
std::string TakeErrorText() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef typeRef(type), valueRef(value), tracebackRef(traceback);
    std::string text;
    if (type != nullptr) {
        PyRef typeName(PyObject_GetAttrString(type, "__name__"));
        if (typeName && PyUnicode_Check(typeName.get()))
            text = PyUnicode_AsUTF8(typeName.get());
    }
    if (value != nullptr) {
        PyRef valueText(PyObject_Str(value));
        if (valueText && PyUnicode_Check(valueText.get())) {
            const std::string detail = PyUnicode_AsUTF8(valueText.get());
            if (!detail.empty())
                text += (text.empty() ? "" : ": ") + detail;
        }
    }
    PyErr_Clear();
    return text;
}

// --- Kivano data to Python -------------------------------------------------------------------------

PyObject* ElementToPython(const IAData& data, int index) {
    switch (data.GetPlugInType()) {
    case IKivano::PlugInDouble: {
        double value = 0.0;
        return data.GetDouble(&value, index) == IKivano::IADataDone ? PyFloat_FromDouble(value) : nullptr;
    }
    case IKivano::PlugInInt: {
        int value = 0;
        return data.GetInt(&value, index) == IKivano::IADataDone ? PyLong_FromLong(value) : nullptr;
    }
    case IKivano::PlugInString: {
        const char* text = nullptr;
        return data.GetString(&text, index) == IKivano::IADataDone ? PyUnicode_FromString(text ? text : "")
                                                                   : nullptr;
    }
    default:
        return nullptr;
    }
}

// A list of `count` elements from `first` on; null when an element does not convert.
PyObject* ElementsToList(const IAData& data, int first, int count) {
    PyRef list(PyList_New(count));
    for (int i = 0; list && i < count; ++i) {
        PyObject* element = ElementToPython(data, first + i);
        if (element == nullptr)
            return nullptr;
        PyList_SET_ITEM(list.get(), i, element);
    }
    return list.release();
}

// The argument as a Python value; null when its kind or rank is not supported.
PyObject* ToPython(const IAData& data) {
    if (data.GetPlugInType() == IKivano::PlugInOther)
        return nullptr;
    switch (data.GetRank()) {
    case 0:
        return ElementToPython(data, 0);
    case 1:
        return ElementsToList(data, 0, data.GetSize(0));
    case 2: {
        const int rows = data.GetSize(0);
        const int columns = data.GetSize(1);
        PyRef list(PyList_New(rows));
        for (int r = 0; list && r < rows; ++r) {
            PyObject* row = ElementsToList(data, r * columns, columns);
            if (row == nullptr)
                return nullptr;
            PyList_SET_ITEM(list.get(), r, row);
        }
        return list.release();
    }
    default:
        return nullptr;
    }
}

// --- Python to Kivano data -------------------------------------------------------------------------

bool StoreElement(PyObject* value, IAData& data, int index) {
    switch (data.GetPlugInType()) {
    case IKivano::PlugInDouble: {
        if (!PyFloat_Check(value) && !PyLong_Check(value))
            return false;
        const double x = PyFloat_AsDouble(value);
        if (PyErr_Occurred())
            return false;
        return data.SetDouble(x, index) == IKivano::IADataDone;
    }
    case IKivano::PlugInInt: {
        if (!PyLong_Check(value))
            return false;
        int overflow = 0;
        const long x = PyLong_AsLongAndOverflow(value, &overflow);
        if (overflow != 0 || x < INT32_MIN || x > INT32_MAX || PyErr_Occurred())
            return false;
        return data.SetInt(static_cast<int>(x), index) == IKivano::IADataDone;
    }
    case IKivano::PlugInString: {
        if (!PyUnicode_Check(value))
            return false;
        const char* text = PyUnicode_AsUTF8(value);
        return text != nullptr && data.SetString(text, index) == IKivano::IADataDone;
    }
    default:
        return false;
    }
}

// Stores `count` elements of the sequence from `first` on; false when it is no list or tuple
// of that length or an element does not convert.
bool StoreSequence(PyObject* value, IAData& data, int first, int count) {
    if (!PyList_Check(value) && !PyTuple_Check(value))
        return false;
    if (PySequence_Fast_GET_SIZE(value) != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (!StoreElement(PySequence_Fast_GET_ITEM(value, i), data, first + i))
            return false;
    return true;
}

// Writes the answer into the result data; false when it does not convert.
bool FromPython(PyObject* answer, IAData& data) {
    const bool arrayLike = PyObject_HasAttrString(answer, "tolist") && !PyList_Check(answer);
    const PyRef plain(arrayLike ? PyObject_CallMethod(answer, "tolist", nullptr) : nullptr);
    if (arrayLike) {
        if (!plain) {
            PyErr_Clear();
            return false;
        }
        answer = plain.get();
    }
    switch (data.GetRank()) {
    case 0:
        return StoreElement(answer, data, 0);
    case 1:
        return StoreSequence(answer, data, 0, data.GetSize(0));
    case 2: {
        const int rows = data.GetSize(0);
        const int columns = data.GetSize(1);
        if ((!PyList_Check(answer) && !PyTuple_Check(answer)) || PySequence_Fast_GET_SIZE(answer) != rows)
            return false;
        for (int r = 0; r < rows; ++r)
            if (!StoreSequence(PySequence_Fast_GET_ITEM(answer, r), data, r * columns, columns))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// --- Modules ---------------------------------------------------------------------------------------

// The modules imported so far by file path, with the modification time they were imported at: a
// module is imported again when its file changed.
struct ImportedModule {
    PyObject* module;
    timespec modified;
};
std::map<std::string, ImportedModule>& ImportedModules() {
    static std::map<std::string, ImportedModule> modules;
    return modules;
}

// The module of the file, imported under the file's stem; null with the Python error raised.
PyObject* ImportModuleFile(const std::string& path) {
    struct stat status {};
    const bool known = stat(path.c_str(), &status) == 0;
    auto& modules = ImportedModules();
    const auto found = modules.find(path);
    if (found != modules.end() && known && found->second.modified.tv_sec == status.st_mtim.tv_sec &&
        found->second.modified.tv_nsec == status.st_mtim.tv_nsec)
        return found->second.module;
    std::string stem = path.substr(path.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find('.'));
    PyRef util(PyImport_ImportModule("importlib.util"));
    if (!util)
        return nullptr;
    PyRef spec(PyObject_CallMethod(util.get(), "spec_from_file_location", "ss", stem.c_str(), path.c_str()));
    if (!spec)
        return nullptr;
    if (spec.get() == Py_None) {
        PyErr_Format(PyExc_ModuleNotFoundError, "No module named '%s'", stem.c_str());
        return nullptr;
    }
    PyRef module(PyObject_CallMethod(util.get(), "module_from_spec", "O", spec.get()));
    if (!module)
        return nullptr;
    PyRef loader(PyObject_GetAttrString(spec.get(), "loader"));
    if (!loader)
        return nullptr;
    PyRef done(PyObject_CallMethod(loader.get(), "exec_module", "O", module.get()));
    if (!done)
        return nullptr;
    if (found != modules.end()) {
        Py_DECREF(found->second.module);
        modules.erase(found);
    }
    modules[path] = {module.get(), known ? status.st_mtim : timespec{}};
    return module.release();
}

// --- The interface ---------------------------------------------------------------------------------

class PyExResult final : public IKivano::IAPyExResult {
public:
    int GetStatus() const override { return m_status; }
    const char* GetMessage() const override { return m_message.c_str(); }
    void Set(int status, std::string message = {}) {
        m_status = status;
        m_message = std::move(message);
    }

private:
    int m_status = IKivano::PyExFailure;
    std::string m_message;
};

// Makes the interpreter's symbols visible to the extension modules it imports (numpy's do not
// link libpython): the library was loaded as a local dependency of this one.
void ShareInterpreterSymbols() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD); // kept for the process's life
}

// The Python home of a search path whose first entry is <home>/lib/python<version>; empty when
// it has another form.
std::string HomeOfSearchPath(const std::vector<std::string>& entries) {
    if (entries.empty())
        return {};
    const std::string& first = entries.front();
    const std::size_t at = first.rfind("/lib/python");
    if (at == std::string::npos || first.find('/', at + 11) != std::string::npos)
        return {};
    return at == 0 ? "/" : first.substr(0, at);
}

bool SetText(PyConfig& config, wchar_t** field, const std::string& text) {
    return !PyStatus_Exception(PyConfig_SetBytesString(&config, field, text.c_str()));
}

class PyEx final : public IKivano::IAPyEx {
public:
    bool Initialise(const char16_t* searchPath) override {
        if (Py_IsInitialized())
            return true;
        // An interpreter whose start failed cannot be started again in the same process.
        static bool failedBefore = false;
        if (failedBefore)
            return false;
        failedBefore = true;
        ShareInterpreterSymbols();
        const std::vector<std::string> entries = Split(Utf8(searchPath), ':');
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        config.install_signal_handlers = 0;
        config.site_import = 1; // the distribution's own package folders (dist-packages)
        bool configured = true;
        const std::string home = HomeOfSearchPath(entries);
        if (!home.empty())
            configured = SetText(config, &config.home, home);
        if (configured && !entries.empty()) {
            config.module_search_paths_set = 1;
            for (const std::string& entry : entries) {
                std::wstring wide(entry.size() + 1, L'\0');
                const std::size_t length = mbstowcs(wide.data(), entry.c_str(), wide.size());
                if (length == static_cast<std::size_t>(-1)) {
                    configured = false;
                    break;
                }
                wide.resize(length);
                if (PyStatus_Exception(PyWideStringList_Append(&config.module_search_paths, wide.c_str()))) {
                    configured = false;
                    break;
                }
            }
        }
        const bool started = configured && !PyStatus_Exception(Py_InitializeFromConfig(&config));
        PyConfig_Clear(&config);
        if (!started || !Py_IsInitialized())
            return false;
        failedBefore = false;
        // The calls take the interpreter lock for themselves, from whichever thread they run on.
        PyEval_SaveThread();
        return true;
    }

    IKivano::IAPyExResult* Call(const IKivano::PyExCallInfo* info, IAData* result, IAData** arguments,
                                int count) override {
        if (!Py_IsInitialized() || info == nullptr || result == nullptr) {
            m_result.Set(IKivano::PyExFailure, "The Python interpreter is not running");
            return &m_result;
        }
        const PyGILState_STATE state = PyGILState_Ensure();
        Run(*info, *result, arguments, count);
        PyGILState_Release(state);
        return &m_result;
    }

    void Release() override { delete this; }

private:
    void Run(const IKivano::PyExCallInfo& info, IAData& result, IAData** arguments, int count) {
        PyObject* module = ImportModuleFile(info.moduleFile ? info.moduleFile : "");
        if (module == nullptr) {
            m_result.Set(IKivano::PyExModuleNotImportable, TakeErrorText());
            return;
        }
        PyRef function(PyObject_GetAttrString(module, info.functionName ? info.functionName : ""));
        if (!function || !PyCallable_Check(function.get())) {
            m_result.Set(IKivano::PyExFunctionNotInModule, function ? "" : TakeErrorText());
            return;
        }
        PyRef tuple(PyTuple_New(count));
        for (int i = 0; i < count; ++i) {
            PyObject* argument = arguments[i] != nullptr ? ToPython(*arguments[i]) : nullptr;
            if (argument == nullptr) {
                PyErr_Clear();
                m_result.Set(IKivano::PyExArgumentNotSupported);
                return;
            }
            PyTuple_SET_ITEM(tuple.get(), i, argument);
        }
        PyRef answer(PyObject_Call(function.get(), tuple.get(), nullptr));
        if (!answer) {
            m_result.Set(IKivano::PyExPythonRaised, TakeErrorText());
            return;
        }
        if (!FromPython(answer.get(), result)) {
            PyErr_Clear();
            m_result.Set(IKivano::PyExResultNotConvertible);
            return;
        }
        m_result.Set(IKivano::PyExSuccess);
    }

    PyExResult m_result;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) int IKivano_GetIAPyExVersion() {
    return 1;
}

__attribute__((visibility("default"))) IKivano::IAPyEx* IKivano_CreateAPyEx() {
    return new PyEx();
}
}
