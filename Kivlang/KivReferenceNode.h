#pragma once
// A node of the reference graph that a model load builds to find circular references: every
// folder's node leads to the nodes of its members, and every reference's node leads on to the
// members of the folder it refers to. Every cycle of the graph passes through a reference's node.
// A node owns neither its objects nor its children; each folder and reference owns its own node.

#include <vector>

class KivObject;
class KivRefObject;

struct KivReferenceNode {
    KivObject* object = nullptr;       // the folder, or the target of the reference
    KivRefObject* reference = nullptr; // the reference; null for a folder's node
    int onPath = 0; // 1 while a walk of the graph is below this node, 2 once it has left it
    // The nodes of a folder's members; a reference's node takes those of its target's node.
    std::vector<KivReferenceNode*> children;
};

// One link of the chain of references that a reference-chain walk has passed through, the most
// recent first.
struct KivReferenceChain {
    const KivRefObject* reference = nullptr;
    const KivReferenceChain* previous = nullptr;
};
