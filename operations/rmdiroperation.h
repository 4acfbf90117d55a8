#ifndef WRENUPDATER_RMDIROPERATION_H
#define WRENUPDATER_RMDIROPERATION_H

#include "updateoperation.h"

namespace WrenUpdater {

// "Rmdir": removes an empty directory; undo creates it again.
class RmdirOperation : public UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    RmdirOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new RmdirOperation; }
};

} // namespace WrenUpdater

#endif // WRENUPDATER_RMDIROPERATION_H
