#ifndef REMOVEDIRECTORYTHREAD_H
#define REMOVEDIRECTORYTHREAD_H

#include <QString>
#include <QThread>

// Removes a folder tree on a thread of its own, so that the uninstaller's
// window stays alive. The error text is read after finished().
class RemoveDirectoryThread : public QThread
{
    Q_OBJECT

public:
    RemoveDirectoryThread(const QString &path, bool ignoreErrors);
    ~RemoveDirectoryThread() override;

    QString error() const { return m_error; }

protected:
    void run() override;

private:
    QString m_error;
    QString m_path;
    bool m_ignoreErrors;
};

#endif // REMOVEDIRECTORYTHREAD_H
