#ifndef VIREO_VERBOSEWRITER_H
#define VIREO_VERBOSEWRITER_H

#include <QByteArray>
#include <QObject>
#include <QString>

namespace Vireo {

// The in-memory log of a run. Every message passes into it; when the writer
// is destroyed at process exit the run is appended as one block to the log
// file named last, if any. Its memory is bounded: past the first headBytes a
// run keeps only its last lines, about tailBytes of them, and the block
// says where and how much it left out. One process-wide instance.
class VerboseWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultHeadBytes = 8 * 1024 * 1024;
    static constexpr qint64 DefaultTailBytes = 8 * 1024 * 1024;

    explicit VerboseWriter(qint64 headBytes = DefaultHeadBytes, qint64 tailBytes = DefaultTailBytes);
    ~VerboseWriter() override;

    static VerboseWriter *instance();

    // One line of the log; the caller serialises calls (the message handler
    // holds its lock).
    void appendLine(const QString &line);

    // The lines collected so far, in the log file's encoding, with the
    // marker where lines were left out.
    QByteArray contents() const;

    QString outputFileName() const { return m_logFileName; }

    // Appends what was collected so far to the log file now (while rights
    // that the file's folder needs are still held); at process exit only what
    // came later follows. False when the file could not be written.
    bool appendToLogFileNow();

public slots:
    void setOutputStream(const QString &fileName);

private:
    bool appendToLogFile();

    void dropOldTailLines();

    const qint64 m_headBytes;
    const qint64 m_tailBytes;
    QByteArray m_head;
    // Lines after the head; the oldest go once it holds twice tailBytes.
    QByteArray m_tail;
    qint64 m_droppedLines = 0;
    qint64 m_droppedBytes = 0;
    QString m_logFileName;
    QString m_startTime;
    bool m_headerWritten = false;
};

} // namespace Vireo

#endif // VIREO_VERBOSEWRITER_H
