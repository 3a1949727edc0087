#pragma once
// The two roots of Kivano's object trees: the model root "Main", from which every dotted name
// that begins with "Main." is looked up whatever folder asks, and the global root "Global" with
// the built-in functions and constants. The language application object names them when it
// builds them; until it has, lookups that need them find nothing. The trees belong to the
// worker thread, which is also the only one that names the roots.

class KivFolder;

class KivTreeRoots {
public:
    static KivFolder* GetModelRoot() { return s_modelRoot; }
    static KivFolder* GetGlobalRoot() { return s_globalRoot; }
    static void SetModelRoot(KivFolder* root) { s_modelRoot = root; }
    static void SetGlobalRoot(KivFolder* root) { s_globalRoot = root; }

private:
    static inline KivFolder* s_modelRoot = nullptr;
    static inline KivFolder* s_globalRoot = nullptr;
};
