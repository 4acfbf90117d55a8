#ifndef WRENUPDATER_MKDIROPERATION_H
#define WRENUPDATER_MKDIROPERATION_H

#include "updateoperation.h"

namespace WrenUpdater {

// "Mkdir": creates a directory with its missing parents; undo removes the
// first directory it created.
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
};

} // namespace WrenUpdater

#endif // WRENUPDATER_MKDIROPERATION_H
