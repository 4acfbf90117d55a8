#ifndef WRENUPDATER_MOVEOPERATION_H
#define WRENUPDATER_MOVEOPERATION_H

#include "updateoperation.h"

namespace WrenUpdater {

// "Move": moves a file by copying it and deleting the source; an existing
// destination is moved aside and put back by undo.
class MoveOperation : public UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    MoveOperation();
    ~MoveOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new MoveOperation; }
    QDomDocument toXml() const override;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_MOVEOPERATION_H
