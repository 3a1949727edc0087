#pragma once
// How the names a model writes become name scopes, and which names are reserved.
//
// Each component of a written name becomes one scope, attached under the scope of the folder
// whose body is being read (the first component) or under the component before it:
//   - a member of a global object, written after that object (G.x), denotes that member;
//   - a global object's name (sin, eqfun, On, ...) denotes the global object wherever it is
//     written, but not after an ordinary component (a.sin is an error);
//   - "Main" denotes the model root wherever it is written;
//   - any other name denotes a member of the folder it stands in: declared for that folder in the
//     model text, or made by the folder's class. There is no search through enclosing folders.
// Class names (of creatable and abstract classes) and "Main" may not name objects.

class ACollectedStr;
class ANameScope;
class AParseTree;
class AToken;
class KivObject;

// Kinds of a name component: more components follow, or it is the last one.
inline constexpr unsigned NameComponentMore = 0x10;
inline constexpr unsigned NameComponentLast = 0x20;

// Makes, attaches and returns the scope of one name component under `parent`.
ANameScope* MakeNameComponentScope(AParseTree& parser, ANameScope* parent, AToken* nameToken, unsigned kind);
// A declared name may be neither a global object's name nor "Main": AError_IncorrectGlobalObjectUse.
void CheckNameNotGlobal(const AToken* nameToken);
// True for the names of creatable and abstract classes and for "Main".
bool IsReservedName(const ACollectedStr& name);
// The direct member of the global root named `name`; null when there is none (or no global root).
KivObject* FindGlobalObject(const ACollectedStr& name);
// The model root's name, "Main".
const ACollectedStr& ModelRootName();
