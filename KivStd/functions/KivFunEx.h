#pragma once
// KivFunEx: a model function whose body lives outside the model. Its overloads are
// KivFunExMonoC objects (an exported C function of a native library) and KivFunExMonoPy objects
// (a function of a Python module); the name of each overload is the name of the external
// function, and the member "Return" of the KivFunEx gives the class and shape of the result:
//
//   KivFunEx Scale = {
//     KivFloat Return = {0.0, 0.0, 0.0};
//     KivFunExMonoC scale = { DllFile = "libmyfuns.so"; ArgList = { KivFloat v = {0,0,0}; }; };
//   };
//
// A native export has the form `extern "C" bool scale(IKivano::IAData* result,
// IKivano::IAData** arguments)`: the arguments in call order end with a null entry, the function
// writes the result in place and answers true on success.
//
// A Python overload names a module file and a function of it:
//
//     KivFunExMonoPy scale = { ModuleFile = "myfuns.py"; ArgList = { KivFloat v = {0,0,0}; }; };
//
// It runs in the process's embedded Python (the bridge chosen for the Python home
// KIVANO_PATH_PYTHONHOME, see KivStd/python/APythonExDllContainer.h): the arguments arrive as Python
// numbers, texts and (nested) lists, and the answer converts back to the class and shape of
// "Return".

#include "Kivlang/KivFunction.h"

#include <string>

class KivFileVar;

class KivFunEx : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunEx)
    // Expects at least one KivFunExMonoBase member.
    KivFunEx(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunExMonoBase : public KivMonoFunction {
    KIV_RUNTIME_CLASS(KivFunExMonoBase)
    KivFunExMonoBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The member "Return" of the owning function, looked up at every call; none when missing.
    KivValue* GetReturnObject() override;
};

class KivFunExMonoC : public KivFunExMonoBase {
    KIV_RUNTIME_CLASS(KivFunExMonoC)
    KivFunExMonoC(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // Releases the library handle the overload holds.
    ~KivFunExMonoC() override;

    // Calls the export named like the overload in the library "DllFile" (loaded on the first
    // call and kept until a failure or the overload's end) with the data of "Return" and of the
    // arguments; "Return" holds the result.
    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override;

    // The loaded library, or null.
    void* GetLibraryHandle() const { return m_library; }

private:
    void ReleaseLibrary();

    KivFileVar* m_dllFile;
    void* m_library = nullptr;
};

class KivFunExMonoPy : public KivFunExMonoBase {
    KIV_RUNTIME_CLASS(KivFunExMonoPy)
    KivFunExMonoPy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Calls the function named like the overload in the module file "ModuleFile" through the
    // process's Python bridge with the data of "Return" and of the arguments; "Return" holds the
    // result.
    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override;

private:
    // The call through the bridge's interface, the interpreter started first.
    void CallBridge(void* bridge, KivValue& result, const AUsrIO::CallPlace& call,
                    const KivArgumentList& arguments, const std::string& searchPath);

    KivFileVar* m_moduleFile;
};
