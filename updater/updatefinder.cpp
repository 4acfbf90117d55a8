/*
 * Searches in two phases run by doRun(): fetchUpdateLists() downloads the lists of the sources
 * together and waits in a local event loop, then collectApplicableUpdates() picks one update per
 * package name. The lists sources, updateLists and downloaders share their indexes, so an entry
 * must be added to or removed from them in step. doStop() only sets the cancel flag and wakes the
 * wait; doRun() sees the flag after each phase and cleans up. Progress runs up to 45 while
 * downloading, to 49 when the lists are in, and from 51 to 99 while choosing.
 */
#include "updatefinder.h"

#include "application.h"
#include "commaregexp.h"
#include "compareversion.h"
#include "filedownloader.h"
#include "filedownloaderfactory.h"
#include "loggableurl.h"
#include "packagesinfo.h"
#include "update.h"
#include "updatelistreader.h"
#include "updatesinfo.h"
#include "updatesourceinfo.h"
#include "updatesourcesinfo.h"

#include <QDebug>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

namespace WrenUpdater {

namespace {
// Two minutes for the downloads together, not for each one.
const int defaultDownloadTimeoutMs = 120000;
}

class UpdateFinder::Private
{
public:
    Application *application = nullptr;
    QList<Update *> updates;
    // While updates are collected: the position of each package's update in
    // the list; a replaced update leaves a null behind until the end.
    QHash<QString, int> updateIndex;
    // Set by doStop() and cleared when doRun() begins.
    bool cancel = false;
    // Counts downloads that have ended, the failed and canceled ones too.
    int completedDownloads = 0;
    int downloadTimeout = defaultDownloadTimeoutMs;
    // Points to the loop on the stack of waitForDownloads() and is null at other times, so users
    // must check it.
    QEventLoop *waitLoop = nullptr;

    // Parallel lists: one entry per source being fetched.
    QList<UpdateSourceInfo> sources;
    QList<UpdatesInfo> updateLists;
    QList<FileDownloader *> downloaders;

    void resetState()
    {
        // Pointers handed out earlier by updates() are invalid after this. Downloaders are still
        // in their list only when the run was canceled before they were evaluated.
        qDeleteAll(updates);
        updates.clear();
        updateIndex.clear();
        qDeleteAll(downloaders);
        downloaders.clear();
        updateLists.clear();
        sources.clear();
        completedDownloads = 0;
    }
};

UpdateFinder::UpdateFinder(Application *application)
    : Task(QStringLiteral("UpdateFinder"), Stoppable, application)
    , d(new Private)
{
    d->application = application;
}

UpdateFinder::~UpdateFinder()
{
    d->resetState();
}

QList<Update *> UpdateFinder::updates() const
{
    return d->updates;
}

int UpdateFinder::downloadTimeout() const
{
    return d->downloadTimeout;
}

void UpdateFinder::setDownloadTimeout(int milliseconds)
{
    // A negative time counts as 0, which ends the wait as soon as the loop handles its first
    // timer.
    d->downloadTimeout = qMax(0, milliseconds);
}

bool UpdateFinder::doStop()
{
    // Nothing is freed here, because doRun() may still be using the lists further up the stack; it
    // resets them itself when it sees the flag.
    d->cancel = true;
    if (d->waitLoop)
        d->waitLoop->quit();
    return true;
}

bool UpdateFinder::doPause()
{
    // Not reached through pause(), since the constructor declares only the Stoppable capability.
    return false;
}

bool UpdateFinder::doResume()
{
    return false;
}

void UpdateFinder::slotDownloadDone()
{
    // Completed, canceled and aborted downloads all arrive here, so one failing source does not
    // hold up the wait. With 4 downloads and 1 ended, 1 * 100 / 4 is 25 and 25 * 45 / 100 gives 11
    // percent; when all have ended it is 45. The zero check covers a signal that comes when the
    // list is already empty.
    ++d->completedDownloads;
    const int count = d->downloaders.size();
    const int percentage = count == 0 ? 0 : (d->completedDownloads * 100 / count) * 45 / 100;
    reportProgress(percentage, tr("Downloading Updates.xml from update sources."));
    if (d->waitLoop && d->completedDownloads >= count)
        d->waitLoop->quit();
}

namespace {

// The records of the list when it was made for this application.
QList<UpdateInfo> filterByApplication(const Application *application, const UpdatesInfo &updateList)
{
    if (updateList.updateInfoCount() == 0 || !application->packagesInfo())
        return QList<UpdateInfo>();

    QString names = updateList.applicationName();
    // Only this exact text opens a list to every application; as one name among others it has no
    // special meaning.
    if (names == QLatin1String("{AnyApplication}"))
        return updateList.updatesInfo();

    // Removes a blank next to a comma but keeps those inside names: "Foo, Bar App ,Baz" becomes
    // "Foo,Bar App,Baz". The name must then match exactly, case included.
    names.replace(QLatin1String(", "), QLatin1String(","));
    names.replace(QLatin1String(" ,"), QLatin1String(","));
    const QStringList parts = names.split(Vireo::commaRegExp(), Qt::SkipEmptyParts);
    if (!parts.contains(application->applicationName()))
        return QList<UpdateInfo>();
    return updateList.updatesInfo();
}

} // namespace

void UpdateFinder::doRun()
{
    // Frees the results of an earlier search before anything can fail, so a failed run leaves no
    // old updates behind.
    d->resetState();
    d->cancel = false;

    const PackagesInfo *packages = d->application ? d->application->packagesInfo() : nullptr;
    if (!packages) {
        reportError(tr("Could not access the package information of this application."));
        return;
    }
    if (!packages->isValid()) {
        reportError(packages->errorString());
        return;
    }

    const UpdateSourcesInfo *sources = d->application->updateSourcesInfo();
    if (!sources) {
        reportError(tr("Could not access the update sources information of this application."));
        return;
    }
    if (!sources->isValid()) {
        reportError(sources->errorString());
        return;
    }

    // A canceled run leaves without reportDone(): stop() has sent stopped() for it, and finished()
    // must not follow.
    if (!fetchUpdateLists(*sources) || d->cancel) {
        d->resetState();
        return;
    }
    if (!collectApplicableUpdates() || d->cancel) {
        d->resetState();
        return;
    }

    // The parsed lists have served; the updates stay.
    d->updateLists.clear();
    d->sources.clear();

    // This sets 100 percent with the number found; reportDone() then reports 100 again, which
    // reportProgress() drops, so this message stays.
    reportProgress(100, tr("%n update(s) found.", "", d->updates.size()));
    reportDone();
}

bool UpdateFinder::fetchUpdateLists(const UpdateSourcesInfo &sources)
{
    for (int i = 0; i < sources.updateSourceInfoCount(); ++i) {
        const UpdateSourceInfo source = sources.updateSourceInfo(i);
        const QUrl url(QStringLiteral("%1/Updates.xml").arg(source.url.toString()));
        FileDownloader *downloader = FileDownloaderFactory::instance().create(url.scheme(), this);
        // A source without a downloader for its scheme enters none of the three lists, which keeps
        // their indexes aligned.
        if (!downloader)
            continue;
        downloader->setUrl(url);
        downloader->setAutoRemoveDownloadedFile(true);
        downloader->setMaximumSize(UpdateListReader::maximumSize());
        d->sources.append(source);
        d->downloaders.append(downloader);
        d->updateLists.append(UpdatesInfo());
        // Each way a download can end is connected to the same slot, which only counts.
        connect(downloader, &FileDownloader::downloadCompleted, this, &UpdateFinder::slotDownloadDone);
        connect(downloader, &FileDownloader::downloadCanceled, this, &UpdateFinder::slotDownloadDone);
        connect(downloader, &FileDownloader::downloadAborted, this, &UpdateFinder::slotDownloadDone);
    }

    d->completedDownloads = 0;
    // Started only when the list is complete, so slotDownloadDone() divides by the final number of
    // downloads from the first signal on.
    for (FileDownloader *downloader : qAsConst(d->downloaders))
        downloader->download();
    waitForDownloads();
    if (d->cancel)
        return false;

    // Goes backwards because removing entry i shifts only the entries behind it, which have been
    // handled; the indexes still to come stay valid in all three lists.
    for (int i = d->downloaders.size() - 1; i >= 0; --i) {
        FileDownloader *downloader = d->downloaders.takeAt(i);
        // Still running after the time limit: it counts as failed.
        if (!downloader->isDownloaded())
            downloader->cancelDownload();

        if (downloader->isDownloaded()) {
            UpdatesInfo &updateList = d->updateLists[i];
            updateList.setFileName(downloader->downloadedFileName());
            // A broken list costs only its own source. The error text is used before removeAt(),
            // which destroys the entry that updateList refers to.
            if (!updateList.isValid()) {
                reportError(updateList.errorString());
                d->updateLists.removeAt(i);
                d->sources.removeAt(i);
            }
        } else {
            const UpdateSourceInfo source = d->sources.takeAt(i);
            d->updateLists.removeAt(i);
            reportError(tr("Could not download updates from %1 ('%2')")
                            .arg(source.name, Vireo::loggableUrl(source.url)));
        }
        // takeAt() removed it from the list, so resetState() would no longer free it.
        delete downloader;
    }

    if (d->updateLists.isEmpty())
        return false;
    reportProgress(49, tr("Updates.xml file(s) downloaded from update sources."));
    return true;
}

void UpdateFinder::waitForDownloads()
{
    if (d->downloaders.isEmpty())
        return;

    // Events are handled while waiting, GUI input included, but the wait
    // sleeps between them and ends at the latest when the time is up.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Time limit, last finished download and doStop() all end the wait the same way; the caller
    // tells them apart by the cancel flag and by isDownloaded().
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(d->downloadTimeout);
    d->waitLoop = &loop;
    loop.exec();
    // Cleared before the loop goes out of scope, or a later signal or stop would call quit() on a
    // dead object.
    d->waitLoop = nullptr;
}

bool UpdateFinder::collectApplicableUpdates()
{
    // The cleanup follows a canceled collection as well. Removing the nulls shifts the positions,
    // which makes updateIndex useless, so it is cleared with them.
    const bool collected = collectUpdatesOfAllLists();
    d->updates.removeAll(nullptr);
    d->updateIndex.clear();
    return collected;
}

bool UpdateFinder::collectUpdatesOfAllLists()
{
    const int listCount = d->updateLists.size();
    for (int i = 0; i < listCount; ++i) {
        const QList<UpdateInfo> records = filterByApplication(d->application, d->updateLists.at(i));
        if (records.isEmpty())
            continue;
        if (d->cancel)
            return false;

        const UpdateSourceInfo &source = d->sources.at(i);
        for (const UpdateInfo &record : records) {
            if (acceptsUpdate(source, record)) {
                // The size before the append is the position the new update gets. If package A at
                // 0 is replaced while B is at 1, the list becomes null, B, A and the index of A
                // changes from 0 to 2.
                d->updateIndex.insert(record.data.value(QStringLiteral("Name")).toString(), d->updates.size());
                d->updates.append(new Update(source.priority, source.url, record));
                continue;
            }
            qDebug().noquote().nospace()
                << "Skipping Update \"" << record.data.value(QStringLiteral("Name")).toString() << "\" from \""
                << source.name << "\" (" << Vireo::loggableUrl(source.url)
                << ") because an update with the same name was found from a higher priority location";
        }
        // A slot connected to the progress signals may call stop(), so the flag is looked at here
        // too, not only after the wait.
        if (d->cancel)
            return false;
        // With 3 lists this gives 51, 67 and 83: for the second, 1 * 100 / 3 is 33 and 33 * 49 /
        // 100 is 16.
        reportProgress(51 + (i * 100 / listCount) * 49 / 100, tr("Computing applicable updates."));
    }
    reportProgress(99, tr("Application updates computed."));
    return true;
}

bool UpdateFinder::acceptsUpdate(const UpdateSourceInfo &source, const UpdateInfo &record)
{
    // Returning true may already have deleted the update this record replaces, so the caller must
    // append the new one. A name not seen before is accepted without further checks.
    const auto found = d->updateIndex.constFind(record.data.value(QStringLiteral("Name")).toString());
    if (found == d->updateIndex.constEnd())
        return true;
    Update *&existing = d->updates[found.value()];
    if (source.priority < existing->priority())
        return false;
    // Only a result above 0 keeps the existing update; when the versions compare equal, the record
    // from the later list replaces it.
    if (compareVersion(existing->data(QStringLiteral("Version")).toString(),
                       record.data.value(QStringLiteral("Version")).toString()) > 0) {
        return false;
    }
    // The new update goes to the end of the list, as if this one had never been.
    delete existing;
    // existing is a reference into the list, so this empties the slot without removing it, and the
    // positions in updateIndex stay right.
    existing = nullptr;
    return true;
}

} // namespace WrenUpdater
