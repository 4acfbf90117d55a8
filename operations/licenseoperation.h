#ifndef VIREO_LICENSEOPERATION_H
#define VIREO_LICENSEOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "License": writes the licence texts of a component (the value "licenses",
// file name to text) into the folder "Licenses" of the target directory and
// records that folder as its one argument; undo removes those files again.
class LicenseOperation : public WrenUpdater::UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    LicenseOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    WrenUpdater::UpdateOperation *clone() const override { return new LicenseOperation; }
};

} // namespace Vireo

#endif // VIREO_LICENSEOPERATION_H
