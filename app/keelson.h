#ifndef KEELSON_H
#define KEELSON_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;

namespace WrenUpdater {
class FileDownloader;
}

// "--update-keelson": replaces the base of an installed maintenance tool by a
// new one from a URL or a local path, optionally packed in an archive. The new
// tool is written beside the running one; a script moves it into place once
// the running one has ended.
class Keelson : public QObject
{
    Q_OBJECT

public:
    explicit Keelson(QObject *parent = nullptr);
    ~Keelson() override;

    // The process's arguments, the program first. 0 when the new tool was
    // written and the renaming script started, 1 on every failure.
    int replaceMaintenanceTool(QStringList arguments);

    // Writes `target`.new: the input's first `size` bytes and a maintenance
    // tool's trailer. Throws Vireo::Error.
    void writeMaintenanceToolBinary(const QString &target, QFile *input, qint64 size);
    // Starts the script that moves source over target once this process has
    // ended. Throws Vireo::Error when the script cannot be written.
    void deferredRename(const QString &source, const QString &target);

    static bool isSupportedScheme(const QString &scheme);

public slots:
    void downloadStarted();
    void downloadFinished();
    void downloadProgress(double progress);
    void downloadAborted(const QString &error);

signals:
    void finished();

private:
    bool m_downloadFinished = false;
    std::unique_ptr<WrenUpdater::FileDownloader> m_downloader;
};

#endif // KEELSON_H
