#ifndef VIREO_QTPATCHOPERATION_H
#define VIREO_QTPATCHOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "QtPatch": relocates a Qt installation that was just unpacked. The paths it
// was built with, learnt from qmake, are rewritten to its new directory in
// the binaries and build-system files that the program's patch lists name.
// Every binary is checked before the first one is written. Nothing to undo.
class QtPatchOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    QtPatchOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    Operation *clone() const override { return new QtPatchOperation; }

    // Every file below the path that matches a filter; links are not followed.
    static QStringList getDirContent(const QString &path, const QStringList &filters);
};

} // namespace Vireo

#endif // VIREO_QTPATCHOPERATION_H
