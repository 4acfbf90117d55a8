/*
 * Turns text such as "HKCU\Software/App" into a hive and a list of checked key names, and back
 * into one uniform spelling. parse() finds the root by the first segment, gives the remainder to
 * splitKey(), and sets the hive only after the names pass, so a failed parse stays at NoHive and
 * carries an error text. Splitting and checking are static, so callers with a bare settings key
 * get the same rules as full paths.
 */
#include "registrypath.h"

#include "plainfilename.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace Platform {

namespace {

struct RootName
{
    const char *longName;
    const char *shortName;
    RegistryPath::Hive hive;
    const char *prefix; // keys the root stands for inside its hive
};

// The root with a prefix is an alias: "HKCR\txtfile" becomes LocalMachine with the keys Software,
// Classes, txtfile, and toString() writes it under HKEY_LOCAL_MACHINE. A null short name means
// there is only the long one.
const RootName rootNames[] = {
    { "HKEY_CURRENT_USER", "HKCU", RegistryPath::CurrentUser, nullptr },
    { "HKEY_LOCAL_MACHINE", "HKLM", RegistryPath::LocalMachine, nullptr },
    { "HKEY_CLASSES_ROOT", "HKCR", RegistryPath::LocalMachine, "Software/Classes" },
    { "HKEY_USERS", nullptr, RegistryPath::Users, nullptr },
};

// The whole segment must match, in either case: "hkcu" is found, "HKCU2" is not. The result points
// into the static table and is not to be freed.
const RootName *findRoot(const QString &name)
{
    for (const RootName &root : rootNames) {
        if (name.compare(QLatin1String(root.longName), Qt::CaseInsensitive) == 0
            || (root.shortName && name.compare(QLatin1String(root.shortName), Qt::CaseInsensitive) == 0)) {
            return &root;
        }
    }
    return nullptr;
}

QString firstSegment(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const int separator = path.indexOf(separators);
    return separator < 0 ? path : path.left(separator);
}

} // namespace

RegistryPath RegistryPath::parse(const QString &path)
{
    RegistryPath result;
    const RootName *root = findRoot(firstSegment(path));
    if (!root) {
        result.m_errorString = QCoreApplication::translate("RegistryPath", "\"%1\" does not start with a registry root key.")
                                   .arg(printable(path));
        return result;
    }
    QStringList names;
    // Still begins with its separator, which splitKey() drops. A root name alone leaves this empty
    // and gives a valid path without keys.
    const QString rest = path.mid(firstSegment(path).size());
    if (!splitKey(rest, &names, &result.m_errorString))
        return result;
    if (root->prefix)
        names = QString::fromLatin1(root->prefix).split(QLatin1Char('/')) + names;
    result.m_hive = root->hive;
    result.m_keys = names;
    return result;
}

bool RegistryPath::looksLikeRegistryPath(const QString &path)
{
    return findRoot(firstSegment(path)) != nullptr;
}

bool RegistryPath::isValidName(const QString &name)
{
    // A name holds no separator and is no "." or "..", as a plain file name.
    return Vireo::isPlainFileName(name);
}

QString RegistryPath::normalizedKey(const QString &key)
{
    QString normalized = key;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only outer separators go: "/a//b/" becomes "a//b", so splitKey() still sees the empty name
    // in the middle.
    while (normalized.startsWith(QLatin1Char('/')))
        normalized.remove(0, 1);
    while (normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

QString RegistryPath::printable(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // Control characters become hex escapes, with two digits up to 0xff and four above: escape is
    // written \x1b and the line separator U+2028 is written \x2028. Backslashes pass unchanged, so
    // the result is for reading and cannot be turned back reliably.
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            result += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            result += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            result += QLatin1String("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            result += QStringLiteral("\\x%1").arg(c.unicode(), c.unicode() > 0xff ? 4 : 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

bool RegistryPath::splitKey(const QString &key, QStringList *names, QString *errorString)
{
    const QString normalized = normalizedKey(key);
    names->clear();
    // An empty key is valid and means the starting key itself; split() would return one empty name
    // for it.
    if (normalized.isEmpty())
        return true;
    const QStringList parts = normalized.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (!isValidName(part)) {
            if (errorString) {
                *errorString = QCoreApplication::translate("RegistryPath", "Invalid registry key name in \"%1\".")
                                   .arg(printable(key));
            }
            names->clear();
            return false;
        }
    }
    *names = parts;
    return true;
}

QString RegistryPath::hiveName(Hive hive)
{
    switch (hive) {
    case CurrentUser: return QStringLiteral("HKEY_CURRENT_USER");
    case LocalMachine: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case Users: return QStringLiteral("HKEY_USERS");
    case NoHive: break;
    }
    return QString();
}

QString RegistryPath::toString() const
{
    if (!isValid())
        return QString();
    return (QStringList(hiveName(m_hive)) + m_keys).join(QLatin1Char('\\'));
}

} // namespace Platform
