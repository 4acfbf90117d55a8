#ifndef VIREO_FSENGINECLIENT_H
#define VIREO_FSENGINECLIENT_H

#include "elevatedconnection.h"
#include "forwardedpathcalls.h"

#include <QVector>

#include <private/qabstractfileengine_p.h>

// A file engine that performs every operation on the elevated server, one
// request at a time. The elevation client hands one out for each file name
// while elevation is active. An engine borrows a connection of its thread for
// each call and gives it back, so that the many short-lived engines of a
// listing or a walk share one; only an open file keeps its connection (the
// server-side engine holds the descriptor) until it is closed. What needs no
// server (the parts of the name, case sensitivity) is answered here.
class FSEngineClient : public QAbstractFileEngine, public Platform::ForwardedPathCalls
{
public:
    // Reads and writes travel in requests of at most this many bytes.
    static constexpr qint64 TransferChunk = 1024 * 1024;
    // Reads of a file smaller than this fetch this much, and later reads are
    // served from what came.
    static constexpr qint64 ReadAheadSize = 1024 * 1024;
    // Writes sent before their results are read; a failed one fails the next
    // write, flush or close, as a buffered local write would. A file opened
    // buffered also has its small writes collected into TransferChunk.
    static constexpr int MaxWritesInFlight = 16;

    // A relative name is resolved here, and still answers as relative.
    explicit FSEngineClient(const QString &fileName);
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
    QDateTime fileTime(FileTime time) const override;
    void setFileName(const QString &file) override;
    int handle() const override;
    Iterator *beginEntryList(QDir::Filters filters, const QStringList &filterNames) override;
    qint64 read(char *data, qint64 maxlen) override;
    qint64 readLine(char *data, qint64 maxlen) override;
    qint64 write(const char *data, qint64 len) override;
    bool supportsExtension(Extension extension) const override;

    // Below root, resolved by the server without following any link (the
    // protocol tells the calls); errno, when the call fails, in *error. The
    // open makes this engine's file (named root/path) and opens it for writing.
    bool openBeneath(const QString &root, const QString &path, int mode, int *error);
    bool hardLinkBeneath(const QString &root, const QString &existing, const QString &link, int *error);
    bool pathBeneath(const QString &root, const QString &call, const QString &path, const QByteArray &second,
        int mode, const Platform::FileTime &accessed, const Platform::FileTime &modified, qint32 *result,
        int *error);

    bool makeSymbolicLink(const QByteArray &text, QString *errorString) override;
    bool setPathTimes(const Platform::FileTime &accessed, const Platform::FileTime &modified) override;
    Platform::LockOutcome lockOpenFile(int *error) override;

private:
    class Lease;
    // What an earlier open left, forgotten for a new one.
    void resetOpenState(QIODevice::OpenMode openMode);
    template<typename Result, typename... Args>
    Result call(const char *command, Result fallback, const Args &...arguments) const;
    // A call whose false result is a failure that the caller should be able to read.
    template<typename... Args>
    bool act(const char *command, const Args &...arguments);
    qint64 readData(const char *command, char *data, qint64 maxlen);
    // Brings the server's engine in step with what the caller saw: the results
    // of the writes on the way are read, and a read-ahead is given back.
    bool settle() const;
    bool settleWrites() const;
    bool sendCollectedWrite() const;
    void dropReadAhead() const;
    qint64 serveReadAhead(char *data, qint64 maxlen) const;
    void prefetchIfReadOn(qint64 fetched) const;
    qint64 takePrefetched() const;
    bool mayReadAhead();
    void takeServerError(Vireo::ElevatedConnection &connection);
    void reportLostConnection() const;
    bool createSymbolicLink(const QString &linkName, const QByteArray &text, QString *errorString);

    // The connection of an open file.
    mutable std::unique_ptr<Vireo::ElevatedConnection> m_held;
    mutable QVector<qint64> m_writesInFlight;
    // Small writes of a buffered file, sent together as one.
    mutable QByteArray m_collectedWrite;
    bool m_unbuffered = false;
    mutable bool m_writeFailed = false;
    mutable QByteArray m_readAhead;
    mutable qint64 m_readAheadUsed = 0;
    // The size of the read asked for ahead and not taken yet; 0 when none is.
    mutable qint64 m_prefetched = 0;
    enum class Sequential { Unknown, Yes, No };
    Sequential m_sequential = Sequential::Unknown;
    QString m_fileName;
    // The name as the caller gave it: a link to this engine's file holds it.
    QString m_givenName;
    bool m_givenRelative = false;
    // Tells the connections which engine their server-side engine was last named for.
    quint64 m_id = 0;
};

#endif // VIREO_FSENGINECLIENT_H
