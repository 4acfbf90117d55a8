/*
 * Ties an installation directory to its two XML records and keeps a persistent list of files whose
 * deletion must be tried again. Construction works in a fixed order: retry the stored deletions,
 * create the records, point them at the directory, and only then become the object that instance()
 * returns. Later calls mostly pass through to the records, while additions to the deletion list
 * are written to the configuration at once.
 */
#include "application.h"

#include "configurationinterface.h"
#include "packagesinfo.h"
#include "updatesourceinfo.h"
#include "updatesourcesinfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace WrenUpdater {

namespace {
const char filesForDelayedDeletionKey[] = "FilesForDelayedDeletion";
Application *currentApplication = nullptr;
}

class Application::Private
{
public:
    QString applicationDirectory;
    PackagesInfo *packagesInfo = nullptr;
    UpdateSourcesInfo *updateSourcesInfo = nullptr;
    QStringList filesForDelayedDeletion;
    // What the store holds: every operation hands over its list, mostly an
    // empty one, and an unchanged list must not rewrite the user's settings.
    QStringList storedFilesForDelayedDeletion;
    std::unique_ptr<ConfigurationInterface> configuration;

    void storeFilesForDelayedDeletion()
    {
        // The comparison covers order and duplicates. If [a, b] was stored and only b resists
        // deletion, [b] differs and is written; if both resist, the lists match and nothing is
        // written.
        if (filesForDelayedDeletion == storedFilesForDelayedDeletion)
            return;
        configuration->setValue(QLatin1String(filesForDelayedDeletionKey), filesForDelayedDeletion);
        storedFilesForDelayedDeletion = filesForDelayedDeletion;
    }
};

Application::Application(ConfigurationInterface *configuration, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->configuration.reset(configuration ? configuration : new ConfigurationInterface);

    // What an earlier run could not delete is deleted now; only what still
    // resists stays on the list.
    const QStringList pending = d->configuration->value(QLatin1String(filesForDelayedDeletionKey)).toStringList();
    // Must be set before the store call below, which compares against it to see whether the
    // retries changed anything.
    d->storedFilesForDelayedDeletion = pending;
    for (const QString &name : pending) {
        QFile file(name);
        // A link whose target is gone still has to go.
        const QFileInfo info(name);
        // A file that is already gone fails the first test and so drops off the list without a
        // warning.
        if ((info.exists() || info.isSymLink()) && !file.remove()) {
            qWarning("Could not delete file %s: %s", qPrintable(name), qPrintable(file.errorString()));
            d->filesForDelayedDeletion.append(name);
        }
    }
    d->storeFilesForDelayedDeletion();

    // Both records must exist before setApplicationDirectory(), which calls setFileName() on each
    // of them.
    d->packagesInfo = new PackagesInfo(this);
    d->updateSourcesInfo = new UpdateSourcesInfo(this);
    setApplicationDirectory(QCoreApplication::applicationDirPath());

    currentApplication = this;
}

Application::~Application()
{
    // Destroying an older application leaves a newer one current. Destroying the current one
    // leaves instance() null, even if an older one is still alive.
    if (currentApplication == this)
        currentApplication = nullptr;
    // Both records write their pending changes when they go.
    delete d->packagesInfo;
    delete d->updateSourcesInfo;
    // Released after the records, so the configuration is still there while they write.
    d->configuration.reset();
}

Application *Application::instance()
{
    return currentApplication;
}

QString Application::applicationDirectory() const
{
    return d->applicationDirectory;
}

void Application::setApplicationDirectory(const QString &directory)
{
    if (d->applicationDirectory == directory)
        return;
    d->applicationDirectory = QFileInfo(directory).absoluteFilePath();
    d->packagesInfo->setFileName(QStringLiteral("%1/Packages.xml").arg(directory));
    d->updateSourcesInfo->setFileName(QStringLiteral("%1/UpdateSources.xml").arg(directory));
}

QString Application::applicationName() const
{
    // Without a valid package record the name of the running program stands in.
    if (d->packagesInfo->isValid())
        return d->packagesInfo->applicationName();
    return QCoreApplication::applicationName();
}

PackagesInfo *Application::packagesInfo() const
{
    return d->packagesInfo;
}

UpdateSourcesInfo *Application::updateSourcesInfo() const
{
    return d->updateSourcesInfo;
}

void Application::addUpdateSource(const QString &name, const QString &title, const QString &description,
                                  const QUrl &url, int priority)
{
    UpdateSourceInfo info;
    info.name = name;
    info.title = title;
    info.description = description;
    info.url = url;
    info.priority = priority;
    d->updateSourcesInfo->addUpdateSourceInfo(info);
}

QStringList Application::filesForDelayedDeletion() const
{
    return d->filesForDelayedDeletion;
}

void Application::addFilesForDelayedDeletion(const QStringList &files)
{
    // Every operation hands its list over when it goes, mostly an empty one.
    if (files.isEmpty())
        return;
    // Duplicates are kept. At the next start the second entry of a deleted file finds nothing and
    // is dropped.
    d->filesForDelayedDeletion.append(files);
    d->storeFilesForDelayedDeletion();
}

void Application::printError(int errorCode, const QString &error)
{
    qDebug() << errorCode << error;
}

} // namespace WrenUpdater
