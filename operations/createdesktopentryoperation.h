#ifndef VIREO_CREATEDESKTOPENTRYOPERATION_H
#define VIREO_CREATEDESKTOPENTRYOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "CreateDesktopEntry": writes a launcher file into the first usable XDG
// "applications" folder; a file it replaces is copied aside and put back by
// undo.
class CreateDesktopEntryOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(CreateDesktopEntryOperation)

public:
    CreateDesktopEntryOperation();
    ~CreateDesktopEntryOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new CreateDesktopEntryOperation; }

    // The entry's full path; a relative name chooses the folder once and
    // remembers it in the value "directory". Empty for a relative name that
    // is no plain file name.
    QString absoluteFileName();

private:
    bool checkFileName();
};

} // namespace Vireo

#endif // VIREO_CREATEDESKTOPENTRYOPERATION_H
