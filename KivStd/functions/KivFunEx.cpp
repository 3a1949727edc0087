/*
 * Runs model functions whose bodies live in a native library or a Python module. Both Evaluate
 * methods fetch the KivValue "Return" of the owning function, pass its data and the argument data
 * to the external code, which writes the result in place, and return that same KivValue. A native
 * overload keeps its own dlopen handle between calls, while Python overloads share one
 * process-wide container. For Python the order matters: first the bridge, then the environment
 * scope, then CallBridge, which starts the interpreter if needed before it calls the module.
 */
#include "KivStd/functions/KivFunEx.h"

#include "KivStd/ExtFunMessages.h"
#include "KivStd/python/APythonExDllContainer.h"
#include "KivStd/python/PythonBridge.h"
#include "KivStd/python/PythonEnvironmentScope.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/SystemMessages.h"
#include "core/CrashHandler.h"

#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The native contract: the result data, the argument data in call order ended by null.
using NativeFunction = bool (*)(IKivano::IAData*, IKivano::IAData**);

// The argument data in call order, as the external code takes it (the interface has no
// read-only form).
std::vector<IKivano::IAData*> ArgumentData(const KivArgumentList& arguments) {
    // Holds pointers to the arguments' own data, not copies, so whatever external code writes
    // through them lands in the arguments. The extra slot is for the closing null of a native
    // call: two arguments make three entries without a second allocation.
    std::vector<IKivano::IAData*> data;
    data.reserve(arguments.size() + 1);
    for (const AData* argument : arguments)
        data.push_back(const_cast<AData*>(argument));
    return data;
}

// A bridge object goes back through its own Release, not delete. unique_ptr skips the deleter for
// a null pointer, so a create() that answers null releases nothing.
struct ReleaseBridge {
    void operator()(IKivano::IAPyEx* bridge) const { bridge->Release(); }
};

const char* const kPythonHomeChanged =
    "Change of Python folder detected - Kivano Python usage requires restart of Kivano when changing Python "
    "folder - Please restart Kivano and reload the model.";

} // namespace

KivFunEx::KivFunEx(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunction(owner, name, std::move(spec)) {
    // The requirement names the common base class, so a native or a Python overload can meet it.
    GetExpectedMembers().Expect(KivFunExMonoBase::GetRuntimeClass(), 1, 0, 0);
}

KivFunExMonoBase::KivFunExMonoBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMonoFunction(owner, name, std::move(spec)) {}

// Null has three causes: no owner, no member of that name (a negative index), or a member that is
// no KivValue, which dynamic_cast turns into null. Both Evaluate methods report them with the same
// message.
KivValue* KivFunExMonoBase::GetReturnObject() {
    KivFolder* function = GetOwner();
    if (function == nullptr)
        return nullptr;
    const std::int32_t index = function->FindMemberExact("Return");
    return index < 0 ? nullptr
                     : dynamic_cast<KivValue*>(function->GetMember(static_cast<std::size_t>(index)));
}

KivFunExMonoC::KivFunExMonoC(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunExMonoBase(owner, name, std::move(spec)),
      m_dllFile(CreateMember<KivFileVar>(this, "DllFile", InitDemand::Obligatory, EvalMoment::Const)) {}

KivFunExMonoC::~KivFunExMonoC() {
    ReleaseLibrary();
}

// Clearing the handle makes a second release harmless and makes the next Evaluate load the library
// again.
void KivFunExMonoC::ReleaseLibrary() {
    if (m_library != nullptr)
        dlclose(m_library);
    m_library = nullptr;
}

KivValue* KivFunExMonoC::Evaluate(KivFunction& function, const AUsrIO::CallPlace&,
                                  const KivArgumentList& arguments) {
    KivValue* result = GetReturnObject();
    if (result == nullptr || result->GetData() == nullptr)
        AErrorInKivlangExtension_KivFunEx_MissingReturnMember(&function).Report(__FILE__, __LINE__);
    std::vector<IKivano::IAData*> data = ArgumentData(arguments);
    // The native function receives no count, so this null is its sole mark of the end; without
    // arguments the array is just the null.
    data.push_back(nullptr);
    // Always the resolved path of "DllFile": never a search of the library path.
    const std::string fileName(m_dllFile->GetFileName().GetView());
    // A held handle is reused without a new dlopen; fileName then serves just the messages.
    // RTLD_NOW makes unresolved functions fail the load here instead of in the middle of a later
    // call, and RTLD_LOCAL keeps the library's symbols from resolving references of libraries
    // loaded afterwards. An empty name counts as not found and is kept from dlopen.
    if (m_library == nullptr) {
        m_library = fileName.empty() ? nullptr : dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
            AErrorInKivlangExtension_CExtentionModule_DllWasNotFound(m_dllFile, fileName.c_str())
                .Report(__FILE__, __LINE__);
    }
    const std::string exportName(GetName().GetView());
    // The overload's name is matched as it stands, hence the need for extern "C" in the library.
    // dlsym knows no types: the export must have exactly the NativeFunction form.
    auto* native = reinterpret_cast<NativeFunction>(dlsym(m_library, exportName.c_str()));
    if (native == nullptr) {
        // Released before the report, so that the next call loads the file afresh even if the
        // report throws.
        ReleaseLibrary();
        AErrorInKivlangExtension_CExtentionModule_CFunctionWasNotFound(this, fileName.c_str())
            .Report(__FILE__, __LINE__);
        return nullptr;
    }
    // A C++ exception and a false answer are treated alike: the handle is dropped and one message
    // is reported, so the library's own exception goes no further.
    bool done = false;
    try {
        done = native(result->GetData(), data.data());
    } catch (...) {
        done = false;
    }
    if (!done) {
        ReleaseLibrary();
        AErrorInKivlangExtension_CExtentionModule_ExceptionInExternalDll(this).Report(__FILE__, __LINE__);
        return nullptr;
    }
    return result;
}

KivFunExMonoPy::KivFunExMonoPy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunExMonoBase(owner, name, std::move(spec)),
      m_moduleFile(CreateMember<KivFileVar>(this, "ModuleFile", InitDemand::Obligatory, EvalMoment::Const)) {}

KivValue* KivFunExMonoPy::Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                                   const KivArgumentList& arguments) {
    KivlangApp* app = KivlangApp::GetApp();
    const std::string home = app != nullptr ? app->GetPythonHome() : std::string();
    APythonExDllContainer& container = APythonExDllContainer::Instance();
    void* bridge = container.GetPythonBridge(home);
    if (bridge == nullptr) {
        AErrorInKivlangExtension_PyExtentionModule_Matching_Kivano_Python_dll_WasNotFound(this).Report(
            __FILE__, __LINE__);
        return nullptr;
    }
    // Compared after the bridge request, when the container has a home to compare with; a
    // different home given by the application needs a new process.
    if (home != container.GetPythonHome())
        KivErrorInObject_IncompleteCodedError(this, kPythonHomeChanged, AUsrIO::Error)
            .Report(__FILE__, __LINE__);
    KivValue* result = GetReturnObject();
    if (result == nullptr || result->GetData() == nullptr) {
        AErrorInKivlangExtension_KivFunEx_MissingReturnMember(&function).Report(__FILE__, __LINE__);
        return nullptr;
    }
    // Lives to the end of Evaluate, so it covers the bridge call on either path below, and
    // supplies the search path both pass on.
    const PythonEnvironmentScope scope(home, container.GetVersion());
    if (dlsym(bridge, kPyExCreateExport) == nullptr)
        return result;
    // With this setting the call stands outside the try block, so an exception leaves Evaluate as
    // it was thrown instead of becoming an unknown-error message.
    if (GetAppCrashDumpSetting() == 1) {
        CallBridge(bridge, *result, call, arguments, scope.GetSearchPath());
        return result;
    }
    try {
        CallBridge(bridge, *result, call, arguments, scope.GetSearchPath());
    } catch (const AUsrIO::AStdUsrMsg&) {
        // User messages thrown inside CallBridge already name their cause; without this clause the
        // next one would wrap them as unknown errors.
        throw;
    } catch (...) {
        // Kept in a named variable because the message takes a view of it, which must stay valid
        // through the report.
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        ASystemMessages::AError_UnknownError(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                             "External Python module extention call", this)
            .Report(__FILE__, __LINE__);
    }
    return result;
}

void KivFunExMonoPy::CallBridge(void* bridge, KivValue& result, const AUsrIO::CallPlace& call,
                                const KivArgumentList& arguments, const std::string& searchPath) {
    // Evaluate has already found this export, so the pointer is not null here. The object it makes
    // is released when this function ends, after the last use of the answer.
    auto create = reinterpret_cast<PyExCreateFunction>(dlsym(bridge, kPyExCreateExport));
    const std::unique_ptr<IKivano::IAPyEx, ReleaseBridge> python(create());
    if (!python)
        ASystemMessages::AError_UnknownError(std::nullopt, "Python module", this).Report(__FILE__, __LINE__);
    // Once the interpreter runs, a start answers true at once: the guard is needed only before.
    APythonExDllContainer& container = APythonExDllContainer::Instance();
    if (!container.IsInterpreterStarted() && !StartPythonGuarded(*python, searchPath)) {
        const std::string text = PythonStartFailureText(searchPath);
        ASystemMessages::AError_UnknownError(std::string_view(text), "Python module", this)
            .Report(__FILE__, __LINE__);
    }
    // Always the resolved path of "ModuleFile": never a search of the module path.
    const std::string moduleFile(m_moduleFile->GetFileName().GetView());
    // Catches a missing or unreadable file before the bridge is called, hence the empty detail
    // text; a module that is readable but fails to import gets the same message below, with the
    // bridge's text.
    if (moduleFile.empty() || access(moduleFile.c_str(), R_OK) != 0)
        AErrorInKivlangExtension_PyExtentionModule_PyModuleWasNotFound(this, moduleFile.c_str(), "")
            .Report(__FILE__, __LINE__);

    const std::string functionName(GetName().GetView());
    const std::string completeName = KivObject::GetCompleteName(this);
    const AToken* declaration = m_moduleFile->GetDeclarationToken();
    const std::string declaringFile =
        declaration != nullptr ? std::string(declaration->GetRootFileName().GetView()) : std::string();
    const std::string callFile =
        call.token != nullptr ? std::string(call.token->GetRootFileName().GetView()) : std::string();
    const IKivano::PyExCallInfo info{moduleFile.c_str(),
                                     functionName.c_str(),
                                     completeName.c_str(),
                                     declaration != nullptr ? declaringFile.c_str() : nullptr,
                                     declaration != nullptr ? declaration->GetRootLine() : 0,
                                     callFile.c_str()};
    // No closing null here, unlike the native call: the bridge gets the count, 2 for two
    // arguments.
    std::vector<IKivano::IAData*> data = ArgumentData(arguments);
    const IKivano::IAPyExResult* answer =
        python->Call(&info, result.GetData(), data.data(), static_cast<int>(data.size()));
    // A null answer counts as an unspecified failure and ends in the default branch; a null
    // message becomes an empty text.
    const int status = answer != nullptr ? answer->GetStatus() : IKivano::PyExFailure;
    const std::string message = answer != nullptr && answer->GetMessage() ? answer->GetMessage() : "";
    // Only PyExSuccess leaves without a report. The other statuses are told apart so that the
    // message points at the module, the function, the raised exception or the "Return" value.
    switch (status) {
    case IKivano::PyExSuccess:
        return;
    case IKivano::PyExModuleNotImportable:
        AErrorInKivlangExtension_PyExtentionModule_PyModuleWasNotFound(this, moduleFile.c_str(),
                                                                       message.c_str())
            .Report(__FILE__, __LINE__);
        return;
    case IKivano::PyExFunctionNotInModule:
        AErrorInKivlangExtension_PyExtentionModule_PyFunctionWasNotFound(this, moduleFile.c_str())
            .Report(__FILE__, __LINE__);
        return;
    case IKivano::PyExPythonRaised:
        AErrorInKivlangExtension_PyExtentionModule_ExceptionInPyModule(this, message.c_str())
            .Report(__FILE__, __LINE__);
        return;
    case IKivano::PyExResultNotConvertible:
        AErrorInKivlangExtension_PyExtentionModule_NoPyReturnTypeConversion(&result, this)
            .Report(__FILE__, __LINE__);
        return;
    case IKivano::PyExArgumentNotSupported:
        AErrorInKivlangExtension_KivFunEx_DeclaredArgumentTypeIsNotSupported(&result).Report(__FILE__,
                                                                                             __LINE__);
        return;
    default: // unspecified failure, and a status no bridge should answer: the result was not written
        ASystemMessages::AError_UnknownError(
            message.empty() ? std::nullopt : std::optional<std::string_view>(message), "Python module", this)
            .Report(__FILE__, __LINE__);
        return;
    }
}
