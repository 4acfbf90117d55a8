#ifndef VIREO_MINIMUMPROGRESSOPERATION_H
#define VIREO_MINIMUMPROGRESSOPERATION_H

#include "updateoperation.h"

#include <QObject>

namespace Vireo {

// "MinimumProgress": does nothing but report itself complete, so that every
// component counts for at least one step of the overall progress.
class MinimumProgressOperation : public QObject, public WrenUpdater::UpdateOperation
{
    Q_OBJECT

public:
    MinimumProgressOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    WrenUpdater::UpdateOperation *clone() const override { return new MinimumProgressOperation; }

signals:
    void progressChanged(double progress);
};

} // namespace Vireo

#endif // VIREO_MINIMUMPROGRESSOPERATION_H
