/*
 * Parses an update list into a QDomDocument after checking it against three limits. read() bounds
 * the size, checkEntityExpansion() adds up what the entity references would expand to, and parse()
 * measures the nesting with a stream reader before it builds the document. The order matters: the
 * document model comes last because it would expand and recurse without these bounds. Failures
 * pass through fail(), which empties the document and keeps the message and position; success
 * clears them.
 */
#include "updatelistreader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <atomic>
#include <limits>

namespace WrenUpdater {

namespace {

// The limits are shared by all readers in the process and atomic, so they can be changed while
// another thread reads. Each check copies its limit to a local first and so works with one value
// throughout.
std::atomic<qint64> s_maximumSize { UpdateListReader::DefaultMaximumSize };
std::atomic<int> s_maximumDepth { UpdateListReader::DefaultMaximumDepth };
std::atomic<qint64> s_maximumEntityExpansion { UpdateListReader::DefaultMaximumEntityExpansion };

bool isPredefinedEntity(const QStringRef &name)
{
    // XML defines these five itself, each for a single character, so they need no declaration and
    // add nothing worth counting.
    return name == QLatin1String("amp") || name == QLatin1String("lt") || name == QLatin1String("gt")
        || name == QLatin1String("quot") || name == QLatin1String("apos");
}

// The general entity references in a stretch of text, "&name;" each, as
// (position, name); character references are not entities.
template <typename Visit>
bool forEachEntityReference(const QStringRef &text, Visit visit)
{
    // Returns false only when visit stopped the walk. In "&lt;&b;" the first name is skipped and
    // the search goes on one character later, so only b is visited, at the reference that starts
    // at 4.
    for (int i = text.indexOf(QLatin1Char('&')); i >= 0; i = text.indexOf(QLatin1Char('&'), i + 1)) {
        const int end = text.indexOf(QLatin1Char(';'), i + 1);
        // Without a semicolon there is no complete reference left in the text.
        if (end < 0)
            return true;
        const QStringRef name = text.mid(i + 1, end - i - 1);
        if (name.isEmpty() || name.startsWith(QLatin1Char('#')) || isPredefinedEntity(name))
            continue;
        if (!visit(name))
            return false;
        i = end;
    }
    return true;
}

// Works out how many characters each declared entity expands to, its nested
// references included; every result is capped just above the limit, so a
// billion laughs costs no more than a few steps per entity.
class EntityLengths
{
public:
    EntityLengths(const QXmlStreamEntityDeclarations &declarations, qint64 limit)
        : m_limit(limit)
    {
        for (const QXmlStreamEntityDeclaration &declaration : declarations) {
            // An external entity is never loaded: it expands to nothing.
            if (declaration.systemId().isEmpty() && declaration.publicId().isEmpty())
                m_values.insert(declaration.name().toString(), declaration.value().toString());
        }
    }

    bool isEmpty() const { return m_values.isEmpty(); }
    bool isDeclared(const QStringRef &name) const { return m_values.contains(name.toString()); }
    bool hasCycle() const { return m_cycle; }

    qint64 length(const QString &name)
    {
        // Each entity is worked out once and then looked up, which keeps the cost low when many
        // references name the same one.
        const auto known = m_lengths.constFind(name);
        if (known != m_lengths.constEnd())
            return known.value();
        // Meeting a name whose length is still being worked out means the entity contains itself.
        // The value above the limit makes the callers up the recursion stop as well.
        if (m_visiting.contains(name)) {
            m_cycle = true;
            return m_limit + 1;
        }
        m_visiting.insert(name);
        const QString value = m_values.value(name);
        // Starts with the length as written; each declared reference then gives up its own text
        // and adds its expansion. If a is "ha" and b is "&a;&a;&a;", b starts at 9 and each
        // reference adds 2 - 3, which gives 6.
        qint64 total = value.size();
        forEachEntityReference(QStringRef(&value), [&](const QStringRef &inner) {
            if (m_values.contains(inner.toString()))
                total = qMin(m_limit + 1, total + length(inner.toString()) - (inner.size() + 2));
            // Once the total is over the limit the exact number no longer matters, so the walk
            // ends early.
            return total <= m_limit;
        });
        m_visiting.remove(name);
        total = qMin(total, m_limit + 1);
        m_lengths.insert(name, total);
        return total;
    }

private:
    const qint64 m_limit;
    QHash<QString, QString> m_values;
    QHash<QString, qint64> m_lengths;
    // The entities on the current path of the recursion, not those already finished.
    QSet<QString> m_visiting;
    // Stays set once a cycle was met, so it has a meaning only after length() has been called.
    bool m_cycle = false;
};

// Where markup that holds no references (comments, CDATA sections,
// processing instructions) starting at position ends; -1 when none starts there.
int skipInertMarkup(const QString &text, int position)
{
    static const struct { const char *open; const char *close; } inert[] = {
        { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?", "?>" },
    };
    for (const auto &markup : inert) {
        const QLatin1String open(markup.open);
        if (text.midRef(position, open.size()) == open) {
            // The search starts behind the opening mark, so its own characters cannot serve as the
            // end: "<!-->" does not close itself. Markup that is left open reaches to the end of
            // the text.
            const int end = text.indexOf(QLatin1String(markup.close), position + open.size());
            return end < 0 ? text.size() : end + int(qstrlen(markup.close));
        }
    }
    return -1;
}

} // namespace

qint64 UpdateListReader::maximumSize()
{
    return s_maximumSize;
}

void UpdateListReader::setMaximumSize(qint64 bytes)
{
    s_maximumSize = bytes;
}

int UpdateListReader::maximumDepth()
{
    return s_maximumDepth;
}

void UpdateListReader::setMaximumDepth(int depth)
{
    s_maximumDepth = depth;
}

qint64 UpdateListReader::maximumEntityExpansion()
{
    return s_maximumEntityExpansion;
}

void UpdateListReader::setMaximumEntityExpansion(qint64 characters)
{
    s_maximumEntityExpansion = characters;
}

bool UpdateListReader::fail(const QString &text, qint64 line, qint64 column)
{
    // Drops a document from an earlier read or a partial one, so no caller can take it for the
    // result of this read. The return value lets callers fail in a single statement.
    m_document = QDomDocument();
    m_errorString = text;
    m_errorLine = int(line);
    m_errorColumn = int(column);
    return false;
}

bool UpdateListReader::read(const QString &fileName)
{
    QFile file(fileName);
    // A FIFO or a device would block the open or never end: only files are read.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        return fail(tr("Could not open %1 for reading: %2").arg(fileName, file.errorString()));
    return read(&file);
}

bool UpdateListReader::read(QIODevice *device)
{
    const qint64 limit = maximumSize();
    // A sequential device cannot tell its full size beforehand, so for it only the check after
    // reading applies.
    if (!device->isSequential() && device->size() > limit)
        return fail(tr("The update list is larger than %1 bytes.").arg(limit));
    // A second writer may make the file grow after the size was looked at.
    const QByteArray data = device->read(limit + 1);
    // One byte more than allowed was asked for: with a limit of 100, getting 101 bytes shows that
    // the list is too large without reading the rest.
    if (data.size() > limit)
        return fail(tr("The update list is larger than %1 bytes.").arg(limit));
    return parse(data);
}

bool UpdateListReader::checkEntityExpansion(const QByteArray &data)
{
    const qint64 limit = maximumEntityExpansion();
    // This reader only gets as far as the document type declaration, to obtain the declared
    // entities and the place where the body starts; the body is then scanned as plain text,
    // without expanding anything.
    QXmlStreamReader prolog(data);
    QByteArray encoding;
    while (!prolog.atEnd()) {
        const QXmlStreamReader::TokenType token = prolog.readNext();
        if (token == QXmlStreamReader::StartDocument)
            encoding = prolog.documentEncoding().toLatin1();
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid)
            return true;  // no declarations; errors are the full pass's business
        if (token != QXmlStreamReader::DTD)
            continue;

        EntityLengths lengths(prolog.entityDeclarations(), limit);
        // References to undeclared entities expand to nothing here; the full pass deals with them.
        if (lengths.isEmpty())
            return true;
        const qint64 bodyStart = prolog.characterOffset();
        QTextCodec *codec = QTextCodec::codecForName(encoding.isEmpty() ? QByteArray("UTF-8") : encoding);
        if (!codec)
            codec = QTextCodec::codecForName("UTF-8");
        // A byte order mark in the data takes precedence over the declared encoding; an unknown
        // encoding is read as UTF-8.
        const QString text = QTextCodec::codecForUtfText(data, codec)->toUnicode(data);

        qint64 expansion = 0;
        int position = int(qMin<qint64>(bodyStart, text.size()));
        while (position < text.size()) {
            int next = position;
            while (next < text.size() && text.at(next) != QLatin1Char('<') && text.at(next) != QLatin1Char('&'))
                ++next;
            if (next == text.size())
                break;
            // Text that looks like a reference inside comments, CDATA sections or processing
            // instructions is not expanded, so it must not count.
            const int skipped = skipInertMarkup(text, next);
            if (skipped >= 0) {
                position = skipped;
                continue;
            }
            // Ordinary tags are entered rather than skipped, because attribute values can hold
            // references too.
            position = next + 1;
            if (text.at(next) != QLatin1Char('&'))
                continue;
            const int end = text.indexOf(QLatin1Char(';'), position);
            if (end < 0)
                break;
            const QStringRef name = text.midRef(position, end - position);
            // Character references and undeclared names are passed over here.
            if (lengths.isDeclared(name)) {
                // Repeated references add up: with a limit of 10, an entity of length 6 passes
                // once, but its second use makes 12 and fails. Since a single length is at most
                // one above the limit, the sum cannot run away.
                expansion += lengths.length(name.toString());
                if (lengths.hasCycle())
                    return fail(tr("The entity %1 refers to itself.").arg(name.toString()));
                if (expansion > limit)
                    return fail(tr("Entities expand to more than %1 characters in all.").arg(limit));
            }
            position = end + 1;
        }
        return true;
    }
    return true;
}

bool UpdateListReader::parse(const QByteArray &data)
{
    if (!checkEntityExpansion(data))
        return false;

    // The document model parses recursively, so the depth is looked at first,
    // by a reader that does not.
    const int depthLimit = maximumDepth();
    QXmlStreamReader reader(data);
    // Qt's limit is an int and applies to one entity at a time, so the larger setting is clamped;
    // the sum over the document was checked above.
    reader.setEntityExpansionLimit(int(qMin<qint64>(maximumEntityExpansion(), std::numeric_limits<int>::max())));
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The depth grows only on start elements: with a limit of 2, the third element nested in
        // the others makes it 3 and fails.
        if (token == QXmlStreamReader::StartElement && ++depth > depthLimit) {
            return fail(tr("Elements nest deeper than %1 levels.").arg(depthLimit), reader.lineNumber(),
                        reader.columnNumber());
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // Malformed input ends the loop through atEnd() as well, so the error has to be asked for
    // separately.
    if (reader.hasError())
        return fail(reader.errorString(), reader.lineNumber(), reader.columnNumber());

    QString message;
    int line = 0;
    int column = 0;
    m_document = QDomDocument();
    if (!m_document.setContent(data, &message, &line, &column))
        return fail(message, line, column);
    // Clears what an earlier failure left, so the same reader can be used again.
    m_errorString.clear();
    m_errorLine = 0;
    m_errorColumn = 0;
    return true;
}

} // namespace WrenUpdater
