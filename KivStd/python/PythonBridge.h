#pragma once
// The binary contract between Kivano and a Python bridge library: a shared library of Kivano's own
// (Kivano.Python/libKivano.Python.<version>.so) that embeds one CPython version. Kivano loads it
// with dlopen and finds two C exports:
//
//   int IKivano_GetIAPyExVersion()         the contract version; Kivano accepts only 1
//   IKivano::IAPyEx* IKivano_CreateAPyEx() a new bridge interface, given back with Release
//
// The bridge interface starts the interpreter (Initialise, which accepts repeated starts) and
// calls a function of a Python module file with Kivano data (Call). The order of the virtual
// operations is the binary layout and must not change. This header is read by both sides, so it
// depends on nothing but the data interface.

namespace IKivano {

class IAData;

// What Call is to run, and where the call comes from (for the bridge's own diagnostics).
struct PyExCallInfo {
    const char* moduleFile;    // the path of the module's .py file
    const char* functionName;  // the function's name in the module
    const char* completeName;  // the dotted complete name of the overload in the model
    const char* declaringFile; // the file that declares the module file; null when unknown
    int declaringLine;         // its line; 0 without a declaring file
    const char* callFile;      // the file of the calling expression
};

// Status of a call.
enum PyExStatus : int {
    PyExSuccess = 0,              // the result data holds the value
    PyExFailure = 1,              // unspecified failure
    PyExModuleNotImportable = 2,  // the module file could not be imported
    PyExFunctionNotInModule = 3,  // the module has no such function
    PyExPythonRaised = 4,         // the function raised; the message is the Python text
    PyExResultNotConvertible = 5, // the answer does not fit the result data
    PyExArgumentNotSupported = 6, // an argument is neither integer, real nor text data
};

// The outcome of a call; owned by the bridge interface, valid until its next Call or Release.
class IAPyExResult {
public:
    virtual int GetStatus() const = 0;
    // The Python error text ("ZeroDivisionError: division by zero"); empty on success.
    virtual const char* GetMessage() const = 0;

protected:
    ~IAPyExResult() = default;
};

class IAPyEx {
public:
    // Starts the embedded interpreter with the search path (entries joined with ':'; empty: the
    // interpreter's own); answers whether it runs. A started interpreter answers true at once.
    virtual bool Initialise(const char16_t* searchPath) = 0;
    // Calls the function with the arguments (`count` of them, in call order), converting them to
    // Python values, and writes the answer into `result`, converted to its kind and shape.
    virtual IAPyExResult* Call(const PyExCallInfo* info, IAData* result, IAData** arguments, int count) = 0;
    // Gives the interface (and its last result) back.
    virtual void Release() = 0;

protected:
    ~IAPyEx() = default;
};

} // namespace IKivano

// The names and types of the bridge library's exports.
inline constexpr const char* kPyExVersionExport = "IKivano_GetIAPyExVersion";
inline constexpr const char* kPyExCreateExport = "IKivano_CreateAPyEx";
using PyExVersionFunction = int (*)();
using PyExCreateFunction = IKivano::IAPyEx* (*)();
