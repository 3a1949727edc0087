#pragma once
// The five remote services' handlers as the service host serves them, and the waiting calls they
// share. Only the services' sources and their tests include this (it brings in the generated
// service classes).

#include "gui/services/ServiceCalls.h"
#include "gui/services/thrift/KivanoModelPluginService.h"
#include "gui/services/thrift/ModelService.h"
#include "gui/services/thrift/PluginInfoService.h"
#include "gui/services/thrift/ZRTCompoundService.h"
#include "gui/services/thrift/ZRTService.h"

#include <functional>
#include <memory>
#include <string>

class KivObject;
class KivlangApp;

struct ServiceHandlers {
    std::shared_ptr<thriftzrt::ModelServiceIf> model;
    std::shared_ptr<thriftzrt::ZRTServiceIf> zrt;
    std::shared_ptr<thriftzrt::ZRTCompoundServiceIf> compound;
    std::shared_ptr<thriftzrt::KivanoModelPluginServiceIf> modelPlugin;
    std::shared_ptr<thriftzrt::PluginInfoServiceIf> pluginInfo;
    // The calls that wait for the GUI or worker thread; the host closes them when it stops.
    std::shared_ptr<ServiceCalls> calls = std::make_shared<ServiceCalls>();
};

// What the services ask of the desktop on its GUI thread; the application fills it in
// (gui/app/PluginService.h).
struct ServiceDesktop {
    // Hands a function to the GUI thread's task queue.
    ServiceCalls::Post postToGui;
    // Starts loading the model file (skipSaving 1: open editor documents are not saved first).
    std::function<void(const std::string& path, int skipSaving)> loadModelInGui;
    // Shows the model view pane.
    std::function<void()> showModelWindow;
    // Asks the application to select the operation by its complete name and returns at once,
    // without waiting for the engine: the operation object whose selection the engine takes next,
    // or null with the reason in `error`.
    std::function<KivObject*(const std::string& operationName, std::string& error)> selectOperation;
};

// The five handlers over the process's worker (I2KivanoApp::Instance). Throws std::runtime_error
// "Failed to start ModelControlHandler worker not initialized" when the engine is not a worker.
ServiceHandlers MakeServiceHandlers(ServiceDesktop desktop);

// The object of the application's loaded model with that complete name, as the service describes
// it; no Object when no model is loaded or no object has the name. Worker thread.
void ConvertToKivObject(KivlangApp* application, const std::string& completeName,
                        thriftzrt::KivObjectResult& result);
