#include "gui/services/ServiceHandlers.h"

#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/services/PluginToolkitServer.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/KivStdApp.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/IKivanoExceptions.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AEnumData.h"
#include "Kivlang/Parser/AFileData.h"
#include "Kivlang/Parser/AObjectPtrData.h"
#include "core/ProgramArgOption.h"
#include "core/QuotedInput.h"

#include "Kivlang/AWorkerCommandTable.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace {

using StringMap = std::map<std::string, std::string>;

AWorker* RequireWorker() {
    auto* worker = dynamic_cast<AWorker*>(IKivano::I2KivanoApp::Instance());
    if (worker == nullptr)
        throw std::runtime_error("Failed to start ModelControlHandler worker not initialized");
    return worker;
}

// Runs the task on the worker's thread through its function queue. What the engine throws that is
// no standard exception reaches the caller as one, so that the processor answers it: the closing
// text when the application's end unwound the task.
template <typename R> R RunOnWorkerThread(ServiceCalls& calls, AWorker* worker, std::function<R()> task) {
    const ServiceCalls::Post post = [worker](std::function<void()> function) {
        worker->PostFunction(std::move(function), 0);
    };
    return calls.Run<R>(post, [worker, task = std::move(task)]() -> R {
        try {
            return task();
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            if (worker->IsExitRequested())
                throw std::runtime_error(PluginToolkitServer::ClosingText);
            throw std::runtime_error("The engine failed to carry out the call");
        }
    });
}

template <typename R>
R RunOnGuiThread(ServiceCalls& calls, const ServiceDesktop& desktop, std::function<R()> task) {
    return calls.Run<R>(desktop.postToGui, std::move(task));
}

// Splits a complete name at its dots.
std::deque<std::string> NameComponents(const std::string& completeName) {
    std::deque<std::string> components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = completeName.find('.', start);
        components.push_back(completeName.substr(start, dot - start));
        if (dot == std::string::npos)
            return components;
        start = dot + 1;
    }
}

bool IsSwitchValue(const KivObject& object) {
    const KivRuntimeClass* kind = object.GetDynamicRuntimeClass();
    return kind != nullptr &&
           (kind->IsDerivedFromName("KivSwitch") || kind->IsDerivedFromName("KivSwitchVar"));
}

// Fills `data` from the value's elements, by their type.
void ConvertData(const KivObject& object, const AData& values, thriftzrt::KivDataObject& data) {
    for (int i = 0; i < values.GetRank(); ++i)
        data.dimensions.push_back(values.GetSize(i));
    data.__isset.dimensions = values.GetRank() > 0;
    const int count = values.GetCount();
    auto& list = data.array;
    auto& first = data.value;
    const auto strings = [&](auto text) {
        data.__isset.array = true;
        list.__isset.kiv_string_list = true;
        list.kiv_string_list.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            list.kiv_string_list.push_back(text(i));
        if (count > 0)
            first.__set_kiv_string(list.kiv_string_list.front());
    };
    switch (values.GetElementType()) {
    case ADataDouble: {
        data.__set_KivVarType(thriftzrt::KivVarType::FLOAT);
        if (count < 0)
            return;
        const auto& elements = static_cast<const AFloatData&>(values).ElementVector();
        data.__isset.array = true;
        list.__set_kiv_float_list(std::vector<double>(elements.begin(), elements.begin() + count));
        if (count > 0)
            first.__set_kiv_float(elements[0]);
        return;
    }
    case ADataInt: {
        data.__set_KivVarType(thriftzrt::KivVarType::INT);
        if (count < 0)
            return;
        const auto& elements = static_cast<const AIntData&>(values).ElementVector();
        data.__isset.array = true;
        list.__set_kiv_int_list(std::vector<std::int32_t>(elements.begin(), elements.begin() + count));
        if (count > 0)
            first.__set_kiv_int(elements[0]);
        return;
    }
    case ADataEnum: {
        const auto& states = static_cast<const AEnumData&>(values).ElementVector();
        if (IsSwitchValue(object)) {
            data.__set_KivVarType(thriftzrt::KivVarType::SWITCH);
            if (count < 0)
                return;
            data.__isset.array = true;
            list.__isset.kiv_switch_list = true;
            for (int i = 0; i < count; ++i)
                list.kiv_switch_list.push_back(states[i] != nullptr && states[i]->GetValue() != 0);
            if (count > 0)
                first.__set_kiv_switch(list.kiv_switch_list.front());
            return;
        }
        data.__set_KivVarType(thriftzrt::KivVarType::ENUM_STRING);
        if (count >= 0)
            strings([&](int i) {
                return states[i] != nullptr ? std::string(states[i]->GetName().GetView()) : std::string();
            });
        return;
    }
    case ADataString: {
        data.__set_KivVarType(thriftzrt::KivVarType::STRING);
        const auto& elements = static_cast<const AStringData&>(values).ElementVector();
        if (count >= 0)
            strings([&](int i) { return std::string(elements[i].GetView()); });
        return;
    }
    case ADataFile: {
        data.__set_KivVarType(thriftzrt::KivVarType::PATH_STRING);
        const auto& elements = static_cast<const AFileData&>(values).ElementVector();
        if (count >= 0)
            strings([&](int i) { return std::string(elements[i].name.GetView()); });
        return;
    }
    case ADataObjectPtr: {
        data.__set_KivVarType(thriftzrt::KivVarType::OBJECT_PTR_STRING);
        const auto& elements = static_cast<const AObjectPtrData&>(values).ElementVector();
        if (count >= 0)
            strings([&](int i) {
                return elements[i].object != nullptr ? KivObject::GetCompleteName(elements[i].object)
                                                     : std::string();
            });
        return;
    }
    default:
        return;
    }
}

// Throws InvalidInput when the path names nothing on disk.
void RequireExisting(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        thriftzrt::InvalidInput error;
        error.__set_message("File does not exist: " + QuotedInput(path));
        throw error;
    }
}

thriftzrt::Error OperationError(const std::string& message) {
    thriftzrt::Error error;
    error.__set_message(message);
    return error;
}

class ModelServiceHandler : public virtual thriftzrt::ModelServiceIf {
public:
    explicit ModelServiceHandler(std::shared_ptr<ServiceCalls> calls)
        : m_calls(std::move(calls)), worker(RequireWorker()) {}

    bool LoadModel(const std::string& filePath) override {
        const ACollectedStr& path = ACollectedStr::Collect(filePath);
        return RunOnWorkerThread<bool>(*m_calls, worker, [this, &path] {
            GUIRequest request(WorkerProtocol::ILoad, nullptr, path.GetString(), nullptr, nullptr);
            const int result = worker->ExecuteRequest(request, worker->GetHeadControl());
            KivlangApp* application = worker->GetApplication();
            return result != 0 && application != nullptr && application->IsModelLoaded();
        });
    }
    void GetKivObject(thriftzrt::KivObjectResult& result, const std::string& completeName) override {
        RunOnWorkerThread<void>(*m_calls, worker,
                                [&] { ConvertToKivObject(worker->GetApplication(), completeName, result); });
    }

private:
    std::shared_ptr<ServiceCalls> m_calls;
    AWorker* worker;
};

class ZRTServiceHandler : public virtual thriftzrt::ZRTServiceIf {
public:
    ZRTServiceHandler(std::shared_ptr<ServiceCalls> calls, ServiceDesktop desktop)
        : m_calls(std::move(calls)), m_desktop(std::move(desktop)) {}

    void LoadModel(const std::string& filePath, bool saveModifiedDocuments) override {
        RunOnGuiThread<void>(*m_calls, m_desktop,
                             [&] { m_desktop.loadModelInGui(filePath, saveModifiedDocuments ? 0 : 1); });
    }
    void ShowModelWindow() override {
        RunOnGuiThread<void>(*m_calls, m_desktop, [&] { m_desktop.showModelWindow(); });
    }
    bool SaveBuffer(const std::string& filePath) override {
        RequireExisting(filePath);
        return RunOnGuiThread<bool>(*m_calls, m_desktop, [&] {
            CScriptDocument* document = FindScriptDocument(filePath);
            return document == nullptr || document->SaveIfModified();
        });
    }
    bool ReloadFileInBackground(const std::string& filePath) override {
        RequireExisting(filePath);
        return RunOnGuiThread<bool>(*m_calls, m_desktop, [&] {
            CScriptDocument* document = FindScriptDocument(filePath);
            if (document == nullptr)
                return true;
            if (document->IsModified())
                return false;
            document->CheckExternalChange(/*quiet=*/true);
            return true;
        });
    }

private:
    std::shared_ptr<ServiceCalls> m_calls;
    ServiceDesktop m_desktop;
};

// How long a call waits on its own connection thread for the engine to take a selection or to
// end the operation it was told to break off, looking every 10 ms.
constexpr auto EngineLook = std::chrono::milliseconds(10);
constexpr auto EngineBound = std::chrono::seconds(120);
// How long a selection that the engine refuses for the moment is asked again, and how often.
constexpr auto SelectionRetry = std::chrono::seconds(5);
constexpr auto SelectionPause = std::chrono::milliseconds(100);
// The application's answer when the engine refuses a selection now.
constexpr const char* NotAllowedText = "Select operation is not allowed";

// The answer to a run asked for while another one runs and no break was asked for.
constexpr const char* OperationRunningText =
    "Another operation is running; call again when it has ended, or ask to break it off";

class ZRTCompoundServiceHandler : public virtual thriftzrt::ZRTCompoundServiceIf {
public:
    ZRTCompoundServiceHandler(std::shared_ptr<ServiceCalls> calls, ServiceDesktop desktop)
        : m_calls(std::move(calls)), m_desktop(std::move(desktop)), worker(RequireWorker()) {}

    // One run at a time: a call that finds another client's run (or any running job of the
    // engine) is refused at once unless it asks for the break; the waits for the engine are made
    // here, on the connection's own thread, so that the user interface and the other calls go on
    // meanwhile. The call succeeds only when its own operation has run to its end without error.
    void SelectAndRunOperation(const std::string& operationName, bool breakRunningOperation) override {
        std::unique_lock<std::mutex> run(m_running, std::try_to_lock);
        if (breakRunningOperation) {
            // Breaking off the running job is the engine's reset (control command 7): the
            // running operation unwinds; the engine's break would only pause it at its step.
            RunOnGuiThread<void>(*m_calls, m_desktop, [this] { worker->ResetOperation(); });
            if (!WaitForEngine([&] { return (run.owns_lock() || run.try_lock()) && IsEngineIdle(); }))
                throw OperationError("Failed to select the operation: The running operation did not end");
        } else if (!run.owns_lock() || IsJobRunning()) {
            throw OperationError(std::string("Failed to select the operation: ") + OperationRunningText);
        }
        // A selection the desktop asked for a moment ago (the operation toolbar's default after a
        // load) may still be on its way to the worker: it is taken first.
        if (!WaitForEngine([this] { return IsEngineIdle(); }))
            throw OperationError(std::string("Failed to select the operation: ") + OperationRunningText);
        // The desktop's own selection after a load (the operation toolbar's default) may come
        // between and leave the engine refusing a selection for a moment: that refusal is asked
        // again for a few seconds.
        std::string reason;
        KivObject* operation = nullptr;
        const auto retryUntil = std::chrono::steady_clock::now() + SelectionRetry;
        for (;;) {
            reason.clear();
            operation = RunOnGuiThread<KivObject*>(
                *m_calls, m_desktop, [&] { return m_desktop.selectOperation(operationName, reason); });
            if (operation != nullptr || reason != NotAllowedText ||
                std::chrono::steady_clock::now() >= retryUntil)
                break;
            std::this_thread::sleep_for(SelectionPause);
            if (!WaitForEngine([this] { return IsEngineIdle(); }))
                break;
        }
        if (operation == nullptr)
            throw OperationError("Failed to select the operation: " + reason);
        if (!WaitForEngine([&] { return worker->IsOperationSelected(operation) && IsEngineIdle(); }))
            throw OperationError("Failed to select the operation: The operation cannot be selected now");
        bool interrupted = false;
        const bool finished = RunOnWorkerThread<bool>(*m_calls, worker, [&] {
            AWorkerControl* head = worker->GetHeadControl();
            if (head == nullptr || head->GetObject() != operation)
                return false; // another selection came between
            const int failuresBefore = worker->GetFailureCount();
            try {
                GUIRequest request(WorkerProtocol::IRun, nullptr, nullptr, nullptr, nullptr);
                worker->ExecuteRequest(request, head);
            } catch (const IKivano::AWorkerControlException&) {
                interrupted = true;
                return false;
            } catch (const AWorker::AWorkerControlCriticalResetException&) {
                return false; // the engine refuses to run now
            }
            // An operation that reported an error and went on has not run as asked.
            head = worker->GetHeadControl();
            return head != nullptr && head->GetObject() == operation &&
                   head->GetState() == WorkerProtocol::StateFinished &&
                   worker->GetFailureCount() == failuresBefore;
        });
        if (interrupted)
            throw OperationError("The operation was interrupted");
        if (!finished)
            throw OperationError("There was an error running the operation");
    }

private:
    bool IsEngineIdle() const { return worker->IsIdle() && worker->NoGUIRequestPending(); }

    // Whether the engine runs a job now (an operation started elsewhere, a class operation): asked
    // on the worker's thread, which takes the question between the steps of a running job.
    bool IsJobRunning() {
        return RunOnWorkerThread<bool>(*m_calls, worker, [this] {
            const AWorkerControl* head = worker->GetHeadControl();
            return head != nullptr && head->GetState() == WorkerProtocol::StateStepStarted;
        });
    }

    // Looks at the engine until `ready` holds: false after EngineBound; the closing text when the
    // service closes meanwhile.
    bool WaitForEngine(const std::function<bool()>& ready) const {
        const auto giveUp = std::chrono::steady_clock::now() + EngineBound;
        while (!ready()) {
            if (m_calls->IsClosed())
                throw std::runtime_error(PluginToolkitServer::ClosingText);
            if (std::chrono::steady_clock::now() >= giveUp)
                return false;
            std::this_thread::sleep_for(EngineLook);
        }
        return true;
    }

    std::shared_ptr<ServiceCalls> m_calls;
    ServiceDesktop m_desktop;
    AWorker* worker;
    // Held by the connection thread whose call runs an operation.
    std::mutex m_running;
};

class KivanoModelPluginServiceHandler : public virtual thriftzrt::KivanoModelPluginServiceIf {
public:
    explicit KivanoModelPluginServiceHandler(std::shared_ptr<ServiceCalls> calls)
        : m_calls(std::move(calls)) {}

    void GetConfigurationFolder(std::string& folder) override {
        AWorker* worker = RequireWorker();
        folder = RunOnWorkerThread<std::string>(*m_calls, worker, [worker] {
            KivlangApp* application = worker->GetApplication();
            if (application == nullptr)
                return std::string();
            const std::string& mainFile = application->GetMainFolder().GetMainFilePath();
            if (mainFile.empty())
                return std::string();
            return std::filesystem::path(mainFile).parent_path().string();
        });
    }

private:
    std::shared_ptr<ServiceCalls> m_calls;
};

class PluginInfoServiceHandler : public virtual thriftzrt::PluginInfoServiceIf {
public:
    PluginInfoServiceHandler(std::shared_ptr<ServiceCalls> calls, ServiceDesktop desktop)
        : m_calls(std::move(calls)), m_desktop(std::move(desktop)), m_worker(RequireWorker()) {}

    void GetStringProperties(StringMap& result, const std::string& pluginID) override {
        RunForPlugin(result, pluginID, [](KivGUIPlugin& plugin, StringMap& map) {
            map["PluginFile"] = plugin.GetPluginFilePath();
            map["DisplayName"] = plugin.GetDisplayNameValue();
            map["Extra"] = StringOf(plugin.GetExtra());
        });
    }
    void GetLoadDefines(StringMap& result, const std::string& pluginID) override {
        RunForPlugin(result, pluginID, [this](KivGUIPlugin&, StringMap& map) {
            FillDefinitions(m_worker->GetApplication(), map, false);
        });
    }
    void GetLoadPaths(StringMap& result, const std::string& pluginID) override {
        RunForPlugin(result, pluginID, [this](KivGUIPlugin&, StringMap& map) {
            FillDefinitions(m_worker->GetApplication(), map, true);
        });
    }

private:
    static std::string StringOf(const KivValue& value) {
        const AData* data = value.GetData();
        if (data == nullptr || data->GetElementType() != ADataString || data->GetCount() < 1)
            return {};
        return std::string(static_cast<const AStringData&>(*data)[0].GetView());
    }
    // The load's "-def" (or "-p") definitions in list order, a later one of a name winning.
    static void FillDefinitions(KivlangApp* application, StringMap& map, bool paths) {
        if (application == nullptr)
            return;
        for (const ProgramArgOption& entry : application->GetDefinitions())
            if ((entry.shortName == "p") == paths && !entry.valueText.empty())
                map[entry.valueText] = entry.assignedText;
    }
    void RunForPlugin(StringMap& result, const std::string& pluginID,
                      const std::function<void(KivGUIPlugin&, StringMap&)>& fill) {
        if (pluginID.empty()) {
            thriftzrt::PluginIDUnavailable error;
            error.__set_message("Required parameter pluginID is empty");
            throw error;
        }
        RunOnGuiThread<void>(*m_calls, m_desktop, [&] {
            auto* application = dynamic_cast<KivStdApp*>(m_worker->GetApplication());
            KivGUIPlugin* plugin = application != nullptr ? application->FindGUIPlugin(pluginID) : nullptr;
            if (plugin == nullptr) {
                thriftzrt::PluginIDUnavailable error;
                error.__set_message("Plugin not found or not loaded. Plugin id: " + QuotedInput(pluginID));
                throw error;
            }
            fill(*plugin, result);
        });
    }

    std::shared_ptr<ServiceCalls> m_calls;
    ServiceDesktop m_desktop;
    AWorker* m_worker;
};

} // namespace

void ConvertToKivObject(KivlangApp* application, const std::string& completeName,
                        thriftzrt::KivObjectResult& result) {
    if (application == nullptr || !application->IsModelLoaded())
        return;
    std::deque<std::string> components = NameComponents(completeName);
    KivObject* object = KivMainFolder::FindObjectByPath(&application->GetMainFolder(), components, false);
    if (object == nullptr)
        return;
    result.__isset.Object = true;
    thriftzrt::KivObject& described = result.Object;
    if (object->IsReference()) {
        described.__set_reference_completeName(KivObject::GetCompleteName(object));
        object = static_cast<KivRefObject*>(object)->GetTarget();
        if (object == nullptr)
            object = KivMainFolder::FindObjectByPath(&application->GetMainFolder(),
                                                     components = NameComponents(completeName), false);
    }
    described.completeName = KivObject::GetCompleteName(object);
    described.__set_isFolder(object->IsFolder());
    const KivRuntimeClass* kind = object->GetDynamicRuntimeClass();
    described.__set_zrt_typename(kind != nullptr ? kind->GetClassName() : std::string());
    if (kind == nullptr || !kind->IsDerivedFrom(KivValue::GetRuntimeClass()))
        return;
    described.__isset.data = true;
    const AData* values = static_cast<const KivValue*>(object)->GetData();
    if (values != nullptr)
        ConvertData(*object, *values, described.data);
}

ServiceHandlers MakeServiceHandlers(ServiceDesktop desktop) {
    ServiceHandlers handlers;
    handlers.model = std::make_shared<ModelServiceHandler>(handlers.calls);
    handlers.zrt = std::make_shared<ZRTServiceHandler>(handlers.calls, desktop);
    handlers.compound = std::make_shared<ZRTCompoundServiceHandler>(handlers.calls, desktop);
    handlers.modelPlugin = std::make_shared<KivanoModelPluginServiceHandler>(handlers.calls);
    handlers.pluginInfo = std::make_shared<PluginInfoServiceHandler>(handlers.calls, std::move(desktop));
    return handlers;
}
