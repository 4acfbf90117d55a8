#ifndef VIREO_FAKESTOPPROCESSFORUPDATEOPERATION_H
#define VIREO_FAKESTOPPROCESSFORUPDATEOPERATION_H

#include "updateoperation.h"

#include <QObject>

namespace Vireo {

// "FakeStopProcessForUpdate": performing it does nothing; undoing it fails
// while one of the named processes still runs, so that the engine's retry
// question makes the user close them before their files are replaced.
class FakeStopProcessForUpdateOperation : public QObject, public WrenUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    FakeStopProcessForUpdateOperation();

    void backup() override {}
    bool performOperation() override { return true; }
    bool undoOperation() override;
    bool testOperation() override { return true; }
    WrenUpdater::UpdateOperation *clone() const override { return new FakeStopProcessForUpdateOperation; }
};

} // namespace Vireo

#endif // VIREO_FAKESTOPPROCESSFORUPDATEOPERATION_H
