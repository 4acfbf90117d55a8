#include "verbosewriter.h"

#include "verbose.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace Vireo {

namespace {
// Messages can still arrive from static objects destroyed after the writer.
std::atomic<bool> s_instanceGone{false};
}

VerboseWriter::VerboseWriter(qint64 headBytes, qint64 tailBytes)
    : m_headBytes(headBytes)
    , m_tailBytes(tailBytes)
    , m_startTime(QDateTime::currentDateTime().toString(Qt::TextDate))
{
    // Made now, the verbose streams outlive the writer at process exit.
    verbose();
}

VerboseWriter::~VerboseWriter()
{
    appendToLogFile();
}

VerboseWriter *VerboseWriter::instance()
{
    // Made on first use, also from two threads at once, and destroyed at
    // process exit after the text codecs its stream needs (they are made
    // while it is constructed, so they outlive it).
    if (s_instanceGone)
        return nullptr;
    static struct Instance {
        VerboseWriter writer;
        ~Instance() { s_instanceGone = true; }
    } instance;
    return &instance.writer;
}

void VerboseWriter::appendLine(const QString &line)
{
    // The local 8-bit encoding, like the file.
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    if (m_tail.isEmpty() && m_head.size() + bytes.size() <= m_headBytes) {
        m_head += bytes;
        return;
    }
    m_tail += bytes;
    if (m_tail.size() > 2 * m_tailBytes)
        dropOldTailLines();
}

// Cut at a line end, so that the kept part begins with a whole line; a
// single line longer than the tail keeps its end.
void VerboseWriter::dropOldTailLines()
{
    const qint64 excess = m_tail.size() - m_tailBytes;
    int cut = m_tail.indexOf('\n', int(excess - 1)) + 1;
    if (cut <= 0 || cut >= m_tail.size())
        cut = int(excess);
    m_droppedLines += m_tail.left(cut).count('\n');
    m_droppedBytes += cut;
    m_tail.remove(0, cut);
}

QByteArray VerboseWriter::contents() const
{
    if (m_droppedBytes == 0)
        return m_head + m_tail;
    const QByteArray marker = QStringLiteral("[... %1 lines (%2 bytes) of this run are left out of the log ...]\n")
        .arg(m_droppedLines).arg(m_droppedBytes).toLocal8Bit();
    return m_head + marker + m_tail;
}

void VerboseWriter::setOutputStream(const QString &fileName)
{
    m_logFileName = fileName;
}

bool VerboseWriter::appendToLogFileNow()
{
    if (!appendToLogFile())
        return false;
    m_headerWritten = true;
    m_head.clear();
    m_tail.clear();
    m_droppedLines = 0;
    m_droppedBytes = 0;
    return true;
}

bool VerboseWriter::appendToLogFile()
{
    if (m_logFileName.isEmpty())
        return false;
    const QByteArray text = contents();
    if (m_headerWritten && text.isEmpty())
        return true;
    const QFileInfo info(m_logFileName);
    if (!info.absoluteDir().exists())
        return false;

    QFile output(info.absoluteFilePath());
    if (!output.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return false;
    bool written = true;
    if (!m_headerWritten) {
        const QString header = QLatin1String("************************************* Invoked: ") + m_startTime
            + QLatin1Char('\n');
        written = output.write(header.toLocal8Bit()) >= 0;
    }
    written = written && output.write(text) == text.size();
    output.close();
    return written;
}

} // namespace Vireo
