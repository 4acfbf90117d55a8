#ifndef VIREO_SELFRESTARTOPERATION_H
#define VIREO_SELFRESTARTOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "SelfRestart": asks the running maintenance tool to start itself again
// when it exits; undo puts back the request that was there before.
class SelfRestartOperation : public WrenUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    SelfRestartOperation();

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    WrenUpdater::UpdateOperation *clone() const override { return new SelfRestartOperation; }
};

} // namespace Vireo

#endif // VIREO_SELFRESTARTOPERATION_H
