// The remote-control interface of the desktop application: other programs of the same user and
// the Python GUI plug-ins load a model, read its objects, save and reload editor buffers, run an
// operation and ask for plug-in information over it. tools/gen_thrift.py turns it into the C++
// dispatch and value classes at build time (and into Python for the tests).

namespace cpp thriftzrt
namespace py thriftzrt

enum KivVarType {
  INT = 0,
  FLOAT = 1,
  STRING = 2,
  SWITCH = 3,
  ENUM_STRING = 4,
  PATH_STRING = 5,
  OBJECT_PTR_STRING = 6
}

// One scalar of a model value; identifier 2 is not used.
struct KivData_VType {
  1: optional bool kiv_switch,
  3: optional i32 kiv_int,
  4: optional double kiv_float,
  5: optional string kiv_string
}

// Every element of a model value, in storage order.
struct KivData_VType_List {
  1: optional list<bool> kiv_switch_list,
  2: optional list<i32> kiv_int_list,
  3: optional list<double> kiv_float_list,
  4: optional list<string> kiv_string_list
}

// A model value: which members carry it, its first element, all its elements and its shape.
struct KivDataObject {
  1: KivVarType KivVarType,
  2: KivData_VType value,
  3: optional KivData_VType_List array,
  4: list<i64> dimensions
}

// A model object as seen from outside.
struct KivObject {
  1: required string completeName,
  2: optional string reference_completeName,
  3: optional KivDataObject data,
  4: bool isFolder,
  5: string zrt_typename
}

// The answer of GetKivObject: no Object when no object was found.
struct KivObjectResult {
  1: optional KivObject Object
}

exception Error {
  1: string message
}

exception InvalidInput {
  1: string message
}

exception PluginIDUnavailable {
  1: string message
}

service ModelService {
  bool LoadModel(1: string filePath),
  KivObjectResult GetKivObject(1: string completeName)
}

service ZRTService {
  void LoadModel(1: string filePath, 2: bool saveModifiedDocuments),
  void ShowModelWindow(),
  bool SaveBuffer(1: string filePath) throws (1: InvalidInput e),
  bool ReloadFileInBackground(1: string filePath) throws (1: InvalidInput e)
}

service ZRTCompoundService {
  void SelectAndRunOperation(1: string operationName, 2: bool breakRunningOperation) throws (1: Error e)
}

service KivanoModelPluginService {
  string GetConfigurationFolder()
}

service PluginInfoService {
  map<string, string> GetStringProperties(1: string pluginID) throws (1: PluginIDUnavailable unavailable),
  map<string, string> GetLoadDefines(1: string pluginID) throws (1: PluginIDUnavailable unavailable),
  map<string, string> GetLoadPaths(1: string pluginID) throws (1: PluginIDUnavailable unavailable)
}

// A connection's first call: the session token that the application wrote into its service file.
// A wrong token closes the connection; any other first call is refused and closes it too.
service SessionService {
  void Authenticate(1: string token) throws (1: InvalidInput e)
}
