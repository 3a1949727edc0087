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
    static void SetGlobalRoot(KivFolder* root) {
        s_globalRoot = root;
        ++s_globalRootNaming;
    }
    // Counts the namings of the global root (each SetGlobalRoot, the same root or not): what was
    // found below the root is good while the count stays, even where a new root took the old
    // one's address.
    static unsigned long GetGlobalRootNaming() { return s_globalRootNaming; }

private:
    static inline KivFolder* s_modelRoot = nullptr;
    static inline KivFolder* s_globalRoot = nullptr;
    static inline unsigned long s_globalRootNaming = 0;
};
