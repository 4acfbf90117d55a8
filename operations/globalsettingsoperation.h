#ifndef VIREO_GLOBALSETTINGSOPERATION_H
#define VIREO_GLOBALSETTINGSOPERATION_H

#include "updateoperation.h"

#include <memory>

class QSettingsWrapper;

namespace Vireo {

// "GlobalConfig": sets one key of a settings store (a registry path, or an
// organization's and application's settings) to a text; undo puts back what
// was there while the key still holds that text.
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
    // Null, with the error set, for a wrong argument count.
    std::unique_ptr<QSettingsWrapper> openSettings(QString *key, QString *value);
};

} // namespace Vireo

#endif // VIREO_GLOBALSETTINGSOPERATION_H
