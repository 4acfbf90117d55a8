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

VerboseWriter::VerboseWriter()
    : m_startTime(QDateTime::currentDateTime().toString(Qt::TextDate))
{
    // Made now, the verbose streams outlive the writer at process exit.
    verbose();
    m_buffer.open(QIODevice::ReadWrite);
    // The stream's default codec is the local 8-bit encoding, like the file.
    m_stream.setDevice(&m_buffer);
}

VerboseWriter::~VerboseWriter()
{
    m_stream.flush();
    appendToLogFile();
    m_stream.setDevice(nullptr);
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
    m_stream << line << '\n';
}

QByteArray VerboseWriter::contents()
{
    m_stream.flush();
    return m_buffer.data();
}

void VerboseWriter::setOutputStream(const QString &fileName)
{
    m_logFileName = fileName;
}

bool VerboseWriter::appendToLogFileNow()
{
    m_stream.flush();
    if (!appendToLogFile())
        return false;
    m_headerWritten = true;
    m_buffer.buffer().clear();
    m_buffer.seek(0);
    return true;
}

bool VerboseWriter::appendToLogFile()
{
    if (m_logFileName.isEmpty())
        return false;
    if (m_headerWritten && m_buffer.data().isEmpty())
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
    written = written && output.write(m_buffer.data()) == m_buffer.data().size();
    output.close();
    return written;
}

} // namespace Vireo
