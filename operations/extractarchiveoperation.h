#ifndef VIREO_EXTRACTARCHIVEOPERATION_H
#define VIREO_EXTRACTARCHIVEOPERATION_H

#include "updateoperation.h"

#include <QObject>

namespace Vireo {

// "Extract": unpacks one 7z archive (a file, or an "installer://" name) into
// a target folder, recording every path it creates so that undo removes them.
class ExtractArchiveOperation : public QObject, public Operation
{
    Q_OBJECT

public:
    ExtractArchiveOperation();
    ~ExtractArchiveOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override;
    Operation *clone() const override;

Q_SIGNALS:
    void outputTextChanged(const QString &text);
    void progressChanged(double progress);

public Q_SLOTS:
    void fileFinished(const QString &path);

private:
    class Callback;
    class Runnable;
    class Receiver;

    bool restoreBackup(const QPair<QString, QString> &backup);
    // Removes the folders of backups that killed runs left in the target.
    static void removeLeftoverBackupFolders(const QString &targetDirectory);
    static void removeBackupFolder(const QString &folder, bool keepFiles);
};

} // namespace Vireo

#endif // VIREO_EXTRACTARCHIVEOPERATION_H
