#ifndef WRENUPDATER_PACKAGESINFO_H
#define WRENUPDATER_PACKAGESINFO_H

#include "packageinfo.h"

#include <QObject>
#include <QScopedPointer>
#include <QVector>

namespace WrenUpdater {

// The record of the packages installed in a target directory, kept in an XML
// file there. The engine reads it to learn what is installed and writes it
// back after each installed or removed component.
class PackagesInfo : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PackagesInfo)

public:
    enum Error {
        NoError = 0,
        NotYetReadError = 1,
        CouldNotReadPackageFileError = 2,
        InvalidXmlError = 3,
        InvalidContentError = 4
    };

    explicit PackagesInfo(QObject *parent = nullptr);
    ~PackagesInfo() override;

    QString fileName() const;
    // A new name first saves the pending changes to the old file, then reads
    // the new one.
    void setFileName(const QString &fileName);

    bool isValid() const;
    int error() const;
    QString errorString() const;

    QString applicationName() const;
    void setApplicationName(const QString &name);
    QString applicationVersion() const;
    void setApplicationVersion(const QString &version);

    QVector<PackageInfo> packageInfos() const;
    int findPackageInfo(const QString &name) const;

    bool installPackage(const QString &name, const QString &version, const QString &title = QString(),
                        const QString &description = QString(), const QStringList &dependencies = QStringList(),
                        bool forcedInstallation = false, bool virtualComponent = false,
                        quint64 uncompressedSize = 0, const QString &inheritVersionFrom = QString());
    bool updatePackage(const QString &name, const QString &version, const QDate &date);
    bool removePackage(const QString &name);
    void clearPackageInfos();

    bool isModified() const;
    // Saves the record when it was changed. False when the file could not be
    // written; the old file is then left as it was, the changes stay pending
    // and writeErrorString() says why.
    bool writeToDisk();
    QString writeErrorString() const;

public slots:
    void refresh();

signals:
    void reset();

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_PACKAGESINFO_H
