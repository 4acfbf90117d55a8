#ifndef WRENUPDATER_PREPENDFILEOPERATION_H
#define WRENUPDATER_PREPENDFILEOPERATION_H

#include "updateoperation.h"

namespace WrenUpdater {

// "PrependFile": puts a text before the content of a file; a copy next to
// the file, kept on disk, lets undo bring it back.
class PrependFileOperation : public UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    PrependFileOperation();

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new PrependFileOperation; }
};

} // namespace WrenUpdater

#endif // WRENUPDATER_PREPENDFILEOPERATION_H
