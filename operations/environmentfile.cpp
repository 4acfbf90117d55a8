/*
 * Edits a NAME=value file in memory and writes it back whole. A caller loads first and stops when
 * that fails, because save replaces the file on disk with whatever content is held. Reading and
 * replacing a line both go through lineStart, so they agree on which line belongs to a variable.
 * Nothing reaches the disk before save.
 */
#include "environmentfile.h"

#include "fileoperationsupport.h"
#include "pathkinds.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Vireo {

namespace {

// A file of exactly this many bytes still loads; one byte more is refused.
constexpr qint64 MaximumSize = 1024 * 1024;

QString tr(const char *text)
{
    return QCoreApplication::translate("UpdateOperation", text);
}

} // namespace

EnvironmentFile::EnvironmentFile(const QString &path)
    : m_path(path)
{
}

bool EnvironmentFile::load(QString *errorText)
{
    m_content.clear();
    m_existed = isPresent(m_path);
    if (!m_existed)
        return true;
    QFile file(m_path);
    if (!QFileInfo(m_path).isFile() || file.size() > MaximumSize || !file.open(QIODevice::ReadOnly)) {
        *errorText = tr("Could not read the environment file %1.").arg(m_path);
        return false;
    }
    // Asks for one byte past the limit, so that a file that grew after the size check is still
    // noticed.
    m_content = file.read(MaximumSize + 1);
    if (m_content.size() > MaximumSize || file.error() != QFileDevice::NoError) {
        *errorText = tr("Could not read the environment file %1.").arg(m_path);
        return false;
    }
    return true;
}

// The "=" is part of the key, so PATH does not match a line "PATHEXT=x". With duplicates the first
// line counts.
int EnvironmentFile::lineStart(const QString &name) const
{
    const QByteArray key = name.toUtf8() + '=';
    for (int start = 0; start < m_content.size();) {
        if (m_content.mid(start, key.size()) == key)
            return start;
        const int end = m_content.indexOf('\n', start);
        if (end < 0)
            break;
        start = end + 1;
    }
    return -1;
}

QByteArray EnvironmentFile::line(const QString &name) const
{
    const int start = lineStart(name);
    if (start < 0)
        return QByteArray();
    const int end = m_content.indexOf('\n', start);
    return m_content.mid(start, end < 0 ? -1 : end - start);
}

void EnvironmentFile::setLine(const QString &name, const QByteArray &line)
{
    const int start = lineStart(name);
    if (start >= 0) {
        const int end = m_content.indexOf('\n', start);
        // The old line goes with its line end and the new one takes its place: in "A=1\nB=2", B
        // starts at 4 and is 3 long, and setting "B=3" gives "A=1\nB=3\n".
        const int length = end < 0 ? m_content.size() - start : end + 1 - start;
        m_content.remove(start, length);
        if (!line.isEmpty())
            m_content.insert(start, line + '\n');
        return;
    }
    if (line.isEmpty())
        return;
    // Without this the new line would run on from an unfinished last one.
    if (!m_content.isEmpty() && !m_content.endsWith('\n'))
        m_content += '\n';
    m_content += line + '\n';
}

bool EnvironmentFile::save(QString *errorText, bool removeWhenEmpty)
{
    if (m_content.isEmpty() && removeWhenEmpty) {
        if (isPresent(m_path) && !QFile::remove(m_path)) {
            *errorText = tr("Could not remove the environment file %1.").arg(m_path);
            return false;
        }
        return true;
    }
    QString reason;
    if (!WrenUpdater::saveWholeFile(m_path, m_content, &reason)) {
        *errorText = tr("Could not write the environment file %1: %2").arg(m_path, reason);
        return false;
    }
    return true;
}

// The value goes in unquoted and without a line end, so the result compares directly with what
// line() returns.
QByteArray EnvironmentFile::lineFor(const QString &name, const QString &value)
{
    return name.toUtf8() + '=' + value.toUtf8();
}

bool EnvironmentFile::isStorable(const QString &name, const QString &value)
{
    static const QRegularExpression validName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return validName.match(name).hasMatch() && !value.contains(QLatin1Char('\n'))
        && !value.contains(QLatin1Char('\r')) && !value.contains(QChar(0));
}

} // namespace Vireo
