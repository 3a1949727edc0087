// The remote-control service's cost per call. A real worker holds a loaded model; a Thrift client
// on the loopback address asks for one of its objects:
// - BM_GetKivObjectRoundTrip: a scalar through the worker's function queue, beside the same call
//   answered on the connection thread (the peer: what the wire and the threads of the server cost
//   without the hand-over to the worker);
// - BM_MillionDoubles: a vector of 10^6 floating-point numbers converted and sent through the
//   socket, beside writing the same answer into a memory buffer (the peer: serialisation alone).
// Each reports the ratio Kivano / peer of the mean times.

#include "gui/services/PluginToolkitServer.h"
#include "gui/services/ServiceHandlers.h"
#include "gui/services/ServiceLimits.h"
#include "gui/services/thrift/SessionService.h"
#include "gui/shell/KivanoWinGUIApp.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivMainFolder.h"
#include "gui/GuiModule.h"

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using apache::thrift::protocol::TBinaryProtocol;

// Kivano started once with a worker that has loaded a model of a scalar and a long vector; the
// worker's notifications go nowhere (no user interface).
class LoadedWorker {
public:
    static LoadedWorker& Instance() {
        static LoadedWorker instance;
        return instance;
    }
    bool Ready() const { return m_ready; }

private:
    LoadedWorker() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                        KivGUIPluginModule(), GuiModule()};
        KivanoStartup(modules);
        m_folder =
            std::filesystem::temp_directory_path() / ("kivano-service-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        const std::filesystem::path model = m_folder / "bench.kiv";
        std::ofstream(model)
            << "Main = { KivVar Scalar = 2.5; KivVector Wave = linspace(0.0, 1.0, 1000000); };\n";
        m_worker = StartKivanoWorker([](std::uint32_t, void*) {}, std::make_unique<KivanoWinGUIApp>());
        if (m_worker == nullptr || m_worker->LoadModelFile(model.string().c_str(), "") != 0)
            return;
        for (int i = 0; i < 60000; ++i) {
            if (m_worker->IsIdle() && m_worker->NoGUIRequestPending() &&
                KivlangApp::GetApp()->IsModelLoaded()) {
                m_ready = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LoadedWorker() {
        StopKivanoWorker();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path m_folder;
    AWorker* m_worker = nullptr;
    bool m_ready = false;
};

// The model service answered on the connection thread itself.
class DirectModel : public thriftzrt::ModelServiceIf {
public:
    bool LoadModel(const std::string&) override { return false; }
    void GetKivObject(thriftzrt::KivObjectResult& result, const std::string& name) override {
        ConvertToKivObject(KivlangApp::GetApp(), name, result);
    }
};

ServiceDesktop NoDesktop() {
    ServiceDesktop desktop;
    desktop.postToGui = [](std::function<void()> task) { task(); };
    return desktop;
}

struct Connection {
    explicit Connection(const PluginToolkitServer& host) {
        auto socket = std::make_shared<apache::thrift::transport::TSocket>("::1", host.GetPort());
        auto transport = std::make_shared<apache::thrift::transport::TFramedTransport>(
            socket, std::make_shared<apache::thrift::TConfiguration>(servicelimits::MaxFrameSize,
                                                                     servicelimits::MaxFrameSize));
        auto protocol = std::make_shared<TBinaryProtocol>(transport, servicelimits::MaxStringSize,
                                                          servicelimits::MaxContainerSize, false, true);
        transport->open();
        thriftzrt::SessionServiceClient(
            std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol, "SessionService"))
            .Authenticate(host.GetToken());
        model = std::make_unique<thriftzrt::ModelServiceClient>(
            std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol, "ModelService"));
    }
    std::unique_ptr<thriftzrt::ModelServiceClient> model;
};

// Mean seconds per call of `call` over `count` calls.
template <typename Call> double MeanSeconds(int count, Call call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

void BM_GetKivObjectRoundTrip(benchmark::State& state) {
    if (!LoadedWorker::Instance().Ready()) {
        state.SkipWithError("the model did not load");
        return;
    }
    ServiceHandlers engine = MakeServiceHandlers(NoDesktop());
    ServiceHandlers direct = engine;
    direct.model = std::make_shared<DirectModel>();
    PluginToolkitServer viaWorker(engine, {});
    PluginToolkitServer onConnection(direct, {});
    Connection own(viaWorker);
    Connection peer(onConnection);
    thriftzrt::KivObjectResult result;
    double ownTime = 0, peerTime = 0;
    for (auto _ : state) {
        ownTime += MeanSeconds(20, [&] { own.model->GetKivObject(result, "Main.Scalar"); });
        peerTime += MeanSeconds(20, [&] { peer.model->GetKivObject(result, "Main.Scalar"); });
    }
    state.counters["kivano_us"] = 1e6 * ownTime / static_cast<double>(state.iterations());
    state.counters["connection_thread_us"] = 1e6 * peerTime / static_cast<double>(state.iterations());
    state.counters["ratio"] = ownTime / peerTime;
}
BENCHMARK(BM_GetKivObjectRoundTrip)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_MillionDoubles(benchmark::State& state) {
    if (!LoadedWorker::Instance().Ready()) {
        state.SkipWithError("the model did not load");
        return;
    }
    PluginToolkitServer host(MakeServiceHandlers(NoDesktop()), {});
    Connection client(host);
    thriftzrt::KivObjectResult answer;
    client.model->GetKivObject(answer, "Main.Wave");
    double ownTime = 0, peerTime = 0;
    for (auto _ : state) {
        ownTime += MeanSeconds(1, [&] {
            thriftzrt::KivObjectResult result;
            client.model->GetKivObject(result, "Main.Wave");
            benchmark::DoNotOptimize(result.Object.data.array.kiv_float_list.data());
        });
        peerTime += MeanSeconds(1, [&] {
            auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
            TBinaryProtocol protocol(buffer);
            answer.write(&protocol);
            benchmark::DoNotOptimize(buffer->available_read());
        });
    }
    state.counters["elements"] = static_cast<double>(answer.Object.data.array.kiv_float_list.size());
    state.counters["kivano_ms"] = 1e3 * ownTime / static_cast<double>(state.iterations());
    state.counters["memory_buffer_ms"] = 1e3 * peerTime / static_cast<double>(state.iterations());
    state.counters["ratio"] = ownTime / peerTime;
}
BENCHMARK(BM_MillionDoubles)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
