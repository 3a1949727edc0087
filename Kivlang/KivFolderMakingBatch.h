#pragma once
// KivFolderMakingBatch: the makings of members put off that one walk over a model does (the
// scene's walk making every default drawing) taken as one batch.

// For its lifetime, the makings of members put off on the calling thread form one batch: the
// first of them takes the makings' lock as any making does (see KivFolder::GetMembers), and the
// batch keeps it to its end, where the expression handlers take in what every making made
// (AExpressionHandler::BeginAdoptionBatch) before the lock goes. Each folder is noted as being
// made while it is, and is complete when its making ends, as a making alone; readers on other
// threads wait for it as for any making. A batch that makes nothing takes no lock. Within a
// making or a KivFolder::MakeOnlyWhenFree guard a batch changes nothing: each making goes as it
// would. Batches nest. (The makings' lock lives in KivFolder.cpp, and so does this class.)
class KivFolderMakingBatch {
public:
    KivFolderMakingBatch();
    ~KivFolderMakingBatch();
    KivFolderMakingBatch(const KivFolderMakingBatch&) = delete;
    KivFolderMakingBatch& operator=(const KivFolderMakingBatch&) = delete;

private:
    bool m_open = false;
};
