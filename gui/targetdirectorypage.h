#ifndef ORLO_GUI_TARGETDIRECTORYPAGE_H
#define ORLO_GUI_TARGETDIRECTORYPAGE_H

#include "packagemanagerpage.h"

class QLineEdit;

namespace Vireo {

// Asks where to install; the choice goes to the core's "TargetDir".
class TargetDirectoryPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(TargetDirectoryPage)

public:
    explicit TargetDirectoryPage(PackageManagerCore *core);

    QString targetDir() const;
    void setTargetDir(const QString &dirName);

    void initializePage() override;
    bool validatePage() override;

    // The folder proposed when the core has no "TargetDir" yet.
    static QString defaultTargetDir(const QString &homePath, const QString &productName);
    // Whether the folder lists nothing at all, hidden entries included; the
    // lock file of a run into that folder does not count.
    bool isEmptyDirectory(const QString &path) const;
    // Whether the path, links resolved, is the folder `other`.
    static bool isSameDirectory(const QString &path, const QString &other);

public slots:
    void targetDirSelected();
    void dirRequested();

protected:
    void leaving() override;
    // The core's "RemoveTargetDir": the folder goes with the uninstallation.
    bool removesTargetDir() const;

private:
    QLineEdit *m_lineEdit;
};

} // namespace Vireo

#endif // ORLO_GUI_TARGETDIRECTORYPAGE_H
