// A stand-in Python bridge without Python, for the tests of the bridge choice and of the start
// guard. Its behaviour is chosen when it is built:
//   TEST_BRIDGE_VERSION=n     IKivano_GetIAPyExVersion answers n
//   TEST_BRIDGE_NO_EXPORTS    no exports at all
//   TEST_BRIDGE_ABORTS        Initialise aborts the process
//   TEST_BRIDGE_REFUSES_START Initialise answers false
//   TEST_BRIDGE_THROWS        Call throws std::runtime_error("the bridge failed")
// Otherwise Initialise answers true and every Call answers the status 42, which no bridge
// should answer, with the result left as it was.

#include "KivStd/python/PythonBridge.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Records the loading: the bridge's name and a blank appended to KIVANO_TEST_BRIDGE_LOADS.
__attribute__((constructor)) void RecordLoad() {
    const char* before = std::getenv("KIVANO_TEST_BRIDGE_LOADS");
    const std::string loads = std::string(before ? before : "") + TEST_BRIDGE_NAME + " ";
    setenv("KIVANO_TEST_BRIDGE_LOADS", loads.c_str(), 1);
}

#ifndef TEST_BRIDGE_NO_EXPORTS
class Result final : public IKivano::IAPyExResult {
public:
    int GetStatus() const override { return 42; }
    const char* GetMessage() const override { return ""; }
};

class Bridge final : public IKivano::IAPyEx {
public:
    bool Initialise(const char16_t*) override {
#if defined(TEST_BRIDGE_ABORTS)
        std::abort();
#elif defined(TEST_BRIDGE_REFUSES_START)
        return false;
#else
        return true;
#endif
    }
    IKivano::IAPyExResult* Call(const IKivano::PyExCallInfo*, IKivano::IAData*, IKivano::IAData**,
                                int) override {
#if defined(TEST_BRIDGE_THROWS)
        throw std::runtime_error("the bridge failed");
#endif
        return &m_result;
    }
    void Release() override {
        delete this;
    }

private:
    Result m_result;
};
#endif

} // namespace

#ifndef TEST_BRIDGE_NO_EXPORTS
extern "C" {
__attribute__((visibility("default"))) int IKivano_GetIAPyExVersion() {
    return TEST_BRIDGE_VERSION;
}
__attribute__((visibility("default"))) IKivano::IAPyEx* IKivano_CreateAPyEx() {
    return new Bridge();
}
}
#endif
