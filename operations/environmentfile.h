#ifndef VIREO_ENVIRONMENTFILE_H
#define VIREO_ENVIRONMENTFILE_H

#include <QByteArray>
#include <QString>

namespace Vireo {

// A product's environment.d file: one NAME=value line per variable, which
// the user's session reads when it starts. Lines of other variables, and
// anything else the file holds, stay byte for byte.
class EnvironmentFile
{
public:
    explicit EnvironmentFile(const QString &path);

    // A missing file is an empty one; false, with the reason, for one that
    // cannot be read, is no regular file or is too large to be one.
    bool load(QString *errorText);
    bool existed() const { return m_existed; }

    // The variable's line without its line end; empty when there is none.
    QByteArray line(const QString &name) const;
    // Replaces the variable's line, or appends it; an empty line removes it.
    void setLine(const QString &name, const QByteArray &line);
    bool isEmpty() const { return m_content.isEmpty(); }

    // Writes the file whole through a save file, or removes it when it is
    // empty and removeWhenEmpty says so.
    bool save(QString *errorText, bool removeWhenEmpty);

    static QByteArray lineFor(const QString &name, const QString &value);
    // A name of letters, digits and "_" that does not start with a digit,
    // and a value of one line: anything else would add lines of its own.
    static bool isStorable(const QString &name, const QString &value);

private:
    // Where the variable's line starts in the content, or -1.
    int lineStart(const QString &name) const;

    QString m_path;
    QByteArray m_content;
    bool m_existed = false;
};

} // namespace Vireo

#endif // VIREO_ENVIRONMENTFILE_H
