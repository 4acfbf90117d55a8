#ifndef VIREO_VERBOSEWRITER_H
#define VIREO_VERBOSEWRITER_H

#include <QBuffer>
#include <QObject>
#include <QString>
#include <QTextStream>

namespace Vireo {

// The in-memory log of a run. Every message passes into it; when the writer
// is destroyed at process exit the whole run is appended as one block to the
// log file named last, if any. One process-wide instance.
class VerboseWriter : public QObject
{
    Q_OBJECT

public:
    VerboseWriter();
    ~VerboseWriter() override;

    static VerboseWriter *instance();

    // One line of the log; the caller serialises calls (the message handler
    // holds its lock).
    void appendLine(const QString &line);

    // The lines collected so far, in the log file's encoding.
    QByteArray contents();

    QString outputFileName() const { return m_logFileName; }

    // Appends what was collected so far to the log file now (while rights
    // that the file's folder needs are still held); at process exit only what
    // came later follows. False when the file could not be written.
    bool appendToLogFileNow();

public slots:
    void setOutputStream(const QString &fileName);

private:
    bool appendToLogFile();

    QBuffer m_buffer;
    QTextStream m_stream;
    QString m_logFileName;
    QString m_startTime;
    bool m_headerWritten = false;
};

} // namespace Vireo

#endif // VIREO_VERBOSEWRITER_H
