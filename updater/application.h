#ifndef WRENUPDATER_APPLICATION_H
#define WRENUPDATER_APPLICATION_H

#include <QObject>
#include <QScopedPointer>
#include <QStringList>
#include <QUrl>

namespace WrenUpdater {

class ConfigurationInterface;
class PackagesInfo;
class UpdateSourcesInfo;

// The updater library's view of one installed application: its directory, its
// installed-packages record, its update sources, and the files that could not
// be deleted yet, which are deleted when the next application is created with
// the same configuration. The most recently created one is reachable through
// instance().
class Application : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Application)

public:
    // Takes ownership of the configuration; without one it keeps its values
    // in the user's settings.
    explicit Application(ConfigurationInterface *configuration = nullptr, QObject *parent = nullptr);
    ~Application() override;

    static Application *instance();

    QString applicationDirectory() const;
    void setApplicationDirectory(const QString &directory);

    QString applicationName() const;

    PackagesInfo *packagesInfo() const;
    UpdateSourcesInfo *updateSourcesInfo() const;

    void addUpdateSource(const QString &name, const QString &title, const QString &description, const QUrl &url,
                         int priority);

    QStringList filesForDelayedDeletion() const;
    void addFilesForDelayedDeletion(const QStringList &files);

public slots:
    void printError(int errorCode, const QString &error);

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_APPLICATION_H
