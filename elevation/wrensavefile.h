#ifndef WRENSAVEFILE_H
#define WRENSAVEFILE_H

#include <QFile>
#include <QIODevice>
#include <QScopedPointer>

// Replaces a file without ever leaving it half written or missing: data goes
// to a new temporary file beside the target, and only commit() moves it into
// place, by one rename over the target (after copying the old target to a
// backup where asked). Used for the maintenance tool and the records beside it.
class WrenSaveFile : public QIODevice
{
    Q_OBJECT

public:
    enum CommitPolicy {
        KeepBackup = 1,
        ReplaceTarget = 2
    };

    explicit WrenSaveFile(const QString &fileName, QObject *parent = nullptr);
    ~WrenSaveFile() override;

    QString fileName() const;

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    void close() override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool canReadLine() const override;
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;

    bool commit(CommitPolicy policy = KeepBackup);

    QFile::Permissions permissions() const;
    bool setPermissions(QFile::Permissions permissions);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 readLineData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    class Private;
    QScopedPointer<Private> d;
};

#endif // WRENSAVEFILE_H
