#pragma once
// KivOperationShellExec: starts a program, or opens a document with the desktop's opener, from a
// model. The program named by "FileName" is started directly with the words of "Arguments" as its
// argument list: no shell runs, so nothing in the arguments is expanded or interpreted ("$HOME",
// "*", ";" and "|" reach the program as written). Double quotes group words into one argument.
// "WorkDir" (by default the folder of the model file that declares the operation) becomes the
// program's working directory. With "Show" Off the program's standard input and output are
// closed off; with "Wait" On the run waits until the program ends, a wait that a Reset, a Break
// or the end of Kivano interrupts. The command is logged before it starts.
//
// A start that fails is tried once more with the name as written (a program then is looked up
// along the PATH); when that fails too, an error names the reason, the command and the directory,
// and every later run of the operation starts with the name as written. A failed start is an
// error, not a fatal one: the run finishes normally.

#include "KivStd/operations/KivOperation.h"

#include <string>
#include <vector>

class KivFileVar;
class KivStringVar;
class KivSwitchVar;

class KivOperationShellExec : public KivOperation {
    KIV_RUNTIME_CLASS(KivOperationShellExec)
    KivOperationShellExec(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivFileVar& GetFileName() const { return *m_fileName; }
    KivStringVar& GetArguments() const { return *m_arguments; }
    KivFileVar& GetWorkDir() const { return *m_workDir; }
    KivSwitchVar& GetShow() const { return *m_show; }
    KivSwitchVar& GetWait() const { return *m_wait; }
    // Set by the first failed start and never cleared: runs start with the name as written.
    bool UsesNameAsWritten() const { return m_nameAsWritten; }

    // At the Const moment, a "WorkDir" that the model does not give becomes the folder of the
    // model file that declares the operation.
    bool MomentHook(EvalMoment moment) override;
    // "Operation Shell Execute"; one step that starts the program (and waits for it).
    void Execute(AWorkerControl* record) override;

    // The words of an argument text: blanks and tabs separate, double quotes group (and are
    // removed); nothing else is interpreted.
    static std::vector<std::string> SplitArguments(const std::string& text);

private:
    // Starts the program with the current settings; on success `process` is its id. On failure
    // answers the system's reason.
    bool Start(const std::string& file, const std::vector<std::string>& arguments,
               const std::string& directory, int& process, std::string& reason) const;
    // Waits for the process to end, or until the worker has a request of the user or ends.
    void WaitFor(int process) const;

    KivFileVar* m_fileName;
    KivStringVar* m_arguments;
    KivFileVar* m_workDir;
    KivSwitchVar* m_show;
    KivSwitchVar* m_wait;
    bool m_nameAsWritten = false;
};
