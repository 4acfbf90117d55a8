#ifndef VIREO_TESTREPOSITORY_H
#define VIREO_TESTREPOSITORY_H

#include "repository.h"
#include "wrenjob.h"

#include <QAuthenticator>
#include <QPointer>

namespace WrenUpdater {
class FileDownloader;
}

namespace Vireo {

// Checks that a repository answers with a well-formed update list. The
// settings dialog runs it for the repository the user selected; a login typed
// during the test stays with the repository it hands back.
class TestRepository : public WrenJob
{
    Q_OBJECT
    Q_DISABLE_COPY(TestRepository)

public:
    explicit TestRepository(QObject *parent = nullptr);
    ~TestRepository() override;

    Repository repository() const;
    // Stops a running test and forgets the last result.
    void setRepository(const Repository &repository);

private slots:
    void downloadCompleted();
    void downloadAborted(const QString &reason);
    void onAuthenticatorChanged(const QAuthenticator &authenticator);

protected:
    void doStart() override;
    void doCancel() override;

private:
    void dropDownloader();

    Repository m_repository;
    QPointer<WrenUpdater::FileDownloader> m_downloader;
};

} // namespace Vireo

#endif // VIREO_TESTREPOSITORY_H
