#ifndef WRENUPDATER_DELETEOPERATION_H
#define WRENUPDATER_DELETEOPERATION_H

#include "updateoperation.h"

namespace WrenUpdater {

// "Delete": deletes a file; a copy next to it lets undo bring it back.
class DeleteOperation : public UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    DeleteOperation();
    ~DeleteOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new DeleteOperation; }
    QDomDocument toXml() const override;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_DELETEOPERATION_H
