#ifndef VIREO_FSENGINECLIENT_H
#define VIREO_FSENGINECLIENT_H

#include "elevatedconnection.h"

#include <private/qabstractfileengine_p.h>

// A file engine that performs every operation on the elevated server, over a
// connection of its own, one request at a time. The elevation client hands one
// out for each file name while elevation is active.
class FSEngineClient : public QAbstractFileEngine
{
public:
    // Reads and writes travel in requests of at most this many bytes.
    static constexpr qint64 TransferChunk = 1024 * 1024;

    explicit FSEngineClient(const QString &absoluteFileName);
    ~FSEngineClient() override;

    // A relative name resolved against this process's working directory.
    static QString absoluteName(const QString &name);

    bool open(QIODevice::OpenMode openMode) override;
    bool close() override;
    bool flush() override;
    bool syncToDisk() override;
    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 pos) override;
    bool isSequential() const override;
    bool remove() override;
    bool copy(const QString &newName) override;
    bool rename(const QString &newName) override;
    bool renameOverwrite(const QString &newName) override;
    bool link(const QString &newName) override;
    bool mkdir(const QString &dirName, bool createParentDirectories) const override;
    bool rmdir(const QString &dirName, bool recurseParentDirectories) const override;
    bool setSize(qint64 size) override;
    bool caseSensitive() const override;
    bool isRelativePath() const override;
    QStringList entryList(QDir::Filters filters, const QStringList &filterNames) const override;
    FileFlags fileFlags(FileFlags type = FileInfoAll) const override;
    bool setPermissions(uint perms) override;
    QString fileName(FileName file = DefaultName) const override;
    uint ownerId(FileOwner owner) const override;
    QString owner(FileOwner owner) const override;
    bool setFileTime(const QDateTime &newDate, FileTime time) override;
    void setFileName(const QString &file) override;
    int handle() const override;
    Iterator *beginEntryList(QDir::Filters filters, const QStringList &filterNames) override;
    qint64 read(char *data, qint64 maxlen) override;
    qint64 readLine(char *data, qint64 maxlen) override;
    qint64 write(const char *data, qint64 len) override;
    bool supportsExtension(Extension extension) const override;

private:
    template<typename Result, typename... Args>
    Result call(const char *command, Result fallback, const Args &...arguments) const;
    // A call whose false result is a failure that the caller should be able to read.
    template<typename... Args>
    bool act(const char *command, const Args &...arguments);
    qint64 readData(const char *command, char *data, qint64 maxlen);
    void takeServerError();
    void reportLostConnection() const;

    mutable Vireo::ElevatedConnection m_connection;
    QString m_fileName;
};

#endif // VIREO_FSENGINECLIENT_H
