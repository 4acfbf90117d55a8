#ifndef WRENUPDATER_UPDATEFINDER_H
#define WRENUPDATER_UPDATEFINDER_H

#include "task.h"

#include <QList>

namespace WrenUpdater {

class Application;
class Update;
class UpdatesInfo;
class UpdateSourcesInfo;
struct UpdateInfo;
struct UpdateSourceInfo;

// Finds the packages the update sources of an application offer: fetches
// every source's "Updates.xml" at the same time, keeps the lists made for
// this application and chooses one update per package name, by source
// priority and then by version. run() returns when the search is over,
// having processed events meanwhile.
class UpdateFinder : public Task
{
    Q_OBJECT
    Q_DISABLE_COPY(UpdateFinder)

public:
    // The application is also the finder's parent.
    explicit UpdateFinder(Application *application);
    ~UpdateFinder() override;

    // Owned by the finder; replaced by the next run.
    QList<Update *> updates() const;

    // The longest the downloads of the update lists may take together; what
    // has not arrived by then is canceled and reported like a failed download.
    int downloadTimeout() const;
    void setDownloadTimeout(int milliseconds);

protected:
    void doRun() override;
    bool doStop() override;
    bool doPause() override;
    bool doResume() override;

private slots:
    void slotDownloadDone();

private:
    bool fetchUpdateLists(const UpdateSourcesInfo &sources);
    void waitForDownloads();
    bool collectApplicableUpdates();
    bool collectUpdatesOfAllLists();
    bool acceptsUpdate(const UpdateSourceInfo &source, const UpdateInfo &record);

    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATEFINDER_H
