#ifndef WRENUPDATER_UPDATESINFO_H
#define WRENUPDATER_UPDATESINFO_H

#include "updateinfo.h"

#include <QList>
#include <QSharedDataPointer>
#include <QString>

namespace WrenUpdater {

class UpdatesInfoData;

// The parsed update list ("Updates.xml") of one repository: the application
// it serves and one record per package. Read errors are a code and a text,
// never an exception. An implicitly shared value.
class UpdatesInfo
{
public:
    enum Error {
        NoError = 0,
        NotReadError = 1,
        FileUnreadableError = 2,
        XmlParseError = 3,
        InvalidContentError = 4
    };

    UpdatesInfo();
    UpdatesInfo(const UpdatesInfo &other);
    UpdatesInfo &operator=(const UpdatesInfo &other);
    ~UpdatesInfo();

    // Parses the file at once, unless it is the name already set.
    void setFileName(const QString &fileName);
    QString fileName() const;

    bool isValid() const;
    int error() const;
    QString errorString() const;

    QString applicationName() const;
    QString applicationVersion() const;

    int updateInfoCount() const;
    // In document order.
    QList<UpdateInfo> updatesInfo() const;

private:
    QSharedDataPointer<UpdatesInfoData> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATESINFO_H
