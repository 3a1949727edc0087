#pragma once
// Following the references of a model: the object a member element stands for.

class KivObject;

// The object itself or, for a reference, the object it finally refers to (a chain of references
// followed to its end, at most 64 links so that a cycle cannot hang); null stays null.
KivObject* ReferencedObject(KivObject* object);
