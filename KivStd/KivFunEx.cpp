/*
 * Evaluates a function by calling native code in a shared library named by "DllFile". The export
 * looked up has the name of the member itself, and the value goes into the owner's "Return"
 * member, which the native code fills in place. The library is opened at the first evaluation and
 * its handle kept for later ones, until a failed call or the destructor releases it.
 */
#include "KivStd/KivFunEx.h"

#include "KivStd/ExtFunMessages.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// The native contract: the result data, the argument data in call order ended by null.
using NativeFunction = bool (*)(IKivano::IAData*, IKivano::IAData**);

} // namespace

KivFunEx::KivFunEx(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunction(owner, name, std::move(spec)) {
    GetExpectedMembers().Expect(KivFunExMonoBase::GetRuntimeClass(), 1, 0, 0);
}

KivFunExMonoBase::KivFunExMonoBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMonoFunction(owner, name, std::move(spec)) {}

KivValue* KivFunExMonoBase::GetReturnObject() {
    KivFolder* function = GetOwner();
    if (function == nullptr)
        return nullptr;
    // A negative index means that the owner has no such member; a "Return" that is not a KivValue
    // also gives null, through the cast.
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

void KivFunExMonoC::ReleaseLibrary() {
    if (m_library != nullptr)
        dlclose(m_library);
    // Cleared so that a second release does nothing and the next evaluation opens the library
    // again.
    m_library = nullptr;
}

KivValue* KivFunExMonoC::Evaluate(KivFunction& function, const AUsrIO::CallPlace&,
                                  const KivArgumentList& arguments) {
    KivValue* result = GetReturnObject();
    if (result == nullptr || result->GetData() == nullptr)
        AErrorInKivlangExtension_KivFunEx_MissingReturnMember(&function).Report(__FILE__, __LINE__);
    std::vector<IKivano::IAData*> data;
    // One slot more than the arguments, for the closing null: 3 arguments make 4 pointers.
    data.reserve(arguments.size() + 1);
    for (const AData* argument : arguments)
        data.push_back(const_cast<AData*>(argument)); // the interface has no read-only form
    data.push_back(nullptr);
    // Always the resolved path of "DllFile": never a search of the library path.
    const std::string fileName(m_dllFile->GetFileName().GetView());
    if (m_library == nullptr) {
        // An empty name counts as a failed load and never reaches dlopen. RTLD_NOW makes
        // unresolved symbols fail here instead of in the middle of a call.
        m_library = fileName.empty() ? nullptr : dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
            AErrorInKivlangExtension_CExtentionModule_DllWasNotFound(m_dllFile, fileName.c_str())
                .Report(__FILE__, __LINE__);
    }
    const std::string exportName(GetName().GetView());
    auto* native = reinterpret_cast<NativeFunction>(dlsym(m_library, exportName.c_str()));
    if (native == nullptr) {
        ReleaseLibrary();
        AErrorInKivlangExtension_CExtentionModule_CFunctionWasNotFound(this, fileName.c_str())
            .Report(__FILE__, __LINE__);
        return nullptr;
    }
    bool done = false;
    try {
        done = native(result->GetData(), data.data());
    } catch (...) {
        // A thrown exception ends like a returned false, so neither passes through the evaluation
        // as it is.
        done = false;
    }
    if (!done) {
        ReleaseLibrary();
        AErrorInKivlangExtension_CExtentionModule_ExceptionInExternalDll(this).Report(__FILE__, __LINE__);
        return nullptr;
    }
    return result;
}
