#ifndef WRENUPDATER_UPDATESOURCESINFO_H
#define WRENUPDATER_UPDATESOURCESINFO_H

#include "updatesourceinfo.h"

#include <QList>
#include <QObject>
#include <QScopedPointer>

namespace WrenUpdater {

// The update sources of an application, highest priority first: those kept in
// the update-sources file and those added at run time. Changes are written
// back to the file at the next refresh and at destruction, unless the
// modified flag was cleared.
class UpdateSourcesInfo : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(UpdateSourcesInfo)

public:
    enum Error {
        NoError = 0,
        NotYetReadError = 1,
        CouldNotReadSourceFileError = 2,
        InvalidXmlError = 3,
        InvalidContentError = 4,
        CouldNotSaveChangesError = 5
    };

    explicit UpdateSourcesInfo(QObject *parent = nullptr);
    ~UpdateSourcesInfo() override;

    QString fileName() const;
    void setFileName(const QString &fileName);

    bool isValid() const;
    int error() const;
    QString errorString() const;

    int updateSourceInfoCount() const;
    UpdateSourceInfo updateSourceInfo(int index) const;
    void addUpdateSourceInfo(const UpdateSourceInfo &info);

    bool isModified() const;
    void setModified(bool modified);

public slots:
    void refresh();

signals:
    void reset();
    void updateSourceInfoAdded(const WrenUpdater::UpdateSourceInfo &info);
    void updateSourceInfoRemoved(const WrenUpdater::UpdateSourceInfo &info);

private:
    bool writeToDisk();

    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATESOURCESINFO_H
