#ifndef WRENUPDATER_MKDIROPERATION_H
#define WRENUPDATER_MKDIROPERATION_H

#include "updateoperation.h"

namespace WrenUpdater {

// "Mkdir": creates a directory with its missing parents; undo removes the
// first directory it created, while it is still that directory.
class MkdirOperation : public UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    MkdirOperation();

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new MkdirOperation; }

    // The folder the undo step removes: the first one created, or the
    // argument itself for an operation marked "uninstall-only". Empty when
    // the folder was there before.
    QString folderToRemove() const;
    // Keeps what tells the folder apart from another one at the same path
    // later: its real path, device and inode.
    static void recordFolderIdentity(UpdateOperation *operation, const QString &folder);
    // Hands what a Mkdir recorded of its folder to another operation that
    // keeps it for a later undo, and back.
    static void copyFolderRecord(const UpdateOperation *from, UpdateOperation *to);
};

} // namespace WrenUpdater

#endif // WRENUPDATER_MKDIROPERATION_H
