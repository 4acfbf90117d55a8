#ifndef VIREO_GLOBALSETTINGSOPERATION_H
#define VIREO_GLOBALSETTINGSOPERATION_H

#include "updateoperation.h"

#include <memory>

class QSettingsWrapper;

namespace Vireo {

// "GlobalConfig": sets one key of a settings store (a registry path, a
// settings file, or an organization's and application's settings file that
// QSettings reads on Linux) to a text; undo puts back what was there while
// the key still holds that text.
class GlobalSettingsOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(GlobalSettingsOperation)

public:
    GlobalSettingsOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new GlobalSettingsOperation; }

private:
    struct Target
    {
        std::unique_ptr<QSettingsWrapper> open() const;

        QString path;
        QString organizationFolder; // only for the organization and application form
        QString key;
        QString value;
        bool isFile = false;
    };

    // False, with the error set, for wrong arguments.
    bool parseArguments(Target *target);
    bool undoIn(QSettingsWrapper *settings, const Target &target);
};

} // namespace Vireo

#endif // VIREO_GLOBALSETTINGSOPERATION_H
