/*
 * Holds what update operations share: arguments, an error, and a map of named values that perform
 * fills and undo reads. toXml turns arguments and values into a DOM tree, toXmlText writes that
 * tree as text, and fromXml reads either form back, so that undo can run on a later instance. The
 * name is not saved, so the caller must create the right class before loading. Files that resist
 * deletion are renamed and listed, and the destructor passes the list to the application.
 */
#include "updateoperation.h"

#include "application.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <new>

namespace WrenUpdater {

namespace {

// The stream format of non-text values: Qt 4.6's, which every earlier data
// file used; Qt 5's default would make old files unreadable.
constexpr int SavedValueStreamVersion = QDataStream::Qt_4_6;

// The result becomes the type attribute that restoredValue looks up. An int gives 'int'; custom
// types share 'UserType', as the stream data names the real type.
QString typeNameOf(const QVariant &value)
{
    if (!value.isValid())
        return QString();
    if (value.userType() >= QMetaType::User)
        return QStringLiteral("UserType");
    return QString::fromLatin1(QVariant::typeToName(value.userType()));
}

// Simple values stay readable: false is saved as 'false'. Lists go through the stream whatever
// canConvert says, because a single text could not give back their elements.
bool savedAsText(const QVariant &value)
{
    const int type = value.userType();
    return type != QMetaType::QVariantList && type != QMetaType::QStringList && value.canConvert<QString>();
}

QString streamedText(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(SavedValueStreamVersion);
    stream << value;
    return QString::fromLatin1(bytes.toBase64());
}

// Reverses streamedText and must use the same stream version. Damaged data gives an invalid
// QVariant instead of a half-read one.
QVariant valueFromStreamedText(const QString &text)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    QDataStream stream(bytes);
    stream.setVersion(SavedValueStreamVersion);
    QVariant value;
    try {
        stream >> value;
    } catch (const std::bad_alloc &) {
        // Qt's stream reserves room for a list's count before reading any
        // element, so a damaged count asks for gigabytes.
        return QVariant();
    }
    if (stream.status() != QDataStream::Ok)
        return QVariant();
    return value;
}

// The type name picks the way back: 'int' with '420' converts to 420. Lists, and texts that do not
// convert to their type, are read as Base64 stream data.
QVariant restoredValue(const QString &typeName, const QString &text)
{
    const int type = QVariant::nameToType(typeName.toLatin1().constData());
    if (type != QMetaType::QVariantList && type != QMetaType::QStringList) {
        QVariant value(text);
        if (value.convert(type))
            return value;
    }
    return valueFromStreamedText(text);
}

void writeNode(QXmlStreamWriter &writer, const QDomNode &node)
{
    if (node.isText()) {
        // Readers turn a bare carriage return into a line feed: write it as a
        // character reference so that the text reads back as it was.
        const QStringList pieces = node.nodeValue().split(QLatin1Char('\r'));
        // A reference goes between two pieces: 'a', carriage return, 'b' splits into 'a' and 'b'
        // and is written with one reference between them.
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                writer.writeEntityReference(QStringLiteral("#13"));
            writer.writeCharacters(pieces.at(i));
        }
        return;
    }
    if (!node.isElement())
        return;
    const QDomElement element = node.toElement();
    writer.writeStartElement(element.tagName());
    // The DOM keeps attributes in a hash; write them sorted by name instead.
    const QDomNamedNodeMap attributes = element.attributes();
    QMap<QString, QString> sorted;
    for (int i = 0; i < attributes.count(); ++i)
        sorted.insert(attributes.item(i).nodeName(), attributes.item(i).nodeValue());
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        writer.writeAttribute(it.key(), it.value());
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        writeNode(writer, child);
    writer.writeEndElement();
}

// Builds the DOM with a stream reader so that arguments made only of blanks
// keep their text (the DOM's own parser drops such text).
bool parseDocument(const QString &xml, QDomDocument *document)
{
    QXmlStreamReader reader(xml);
    // Prefixed names are kept whole, since they are only copied into the DOM.
    reader.setNamespaceProcessing(false);
    QDomNode current; // null while outside the document element
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            QDomElement element = document->createElement(reader.qualifiedName().toString());
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes)
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            // The new element takes in what follows until its end tag; the first one hangs on the
            // document itself.
            current = current.isNull() ? document->appendChild(element) : current.appendChild(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            // The root's parent is the document, which is no element, so current becomes null
            // again after the root closes.
            current = current.parentNode().isElement() ? current.parentNode() : QDomNode();
            break;
        case QXmlStreamReader::Characters:
            if (current.isElement())
                current.appendChild(document->createTextNode(reader.text().toString()));
            break;
        default:
            break;
        }
    }
    // The document may be half built by now, so the caller must not use it after false.
    if (reader.hasError()) {
        qWarning().noquote() << "Error parsing xml error=" << QLatin1Char('"') + reader.errorString() + QLatin1Char('"')
            << "line=" << reader.lineNumber() << "column=" << reader.columnNumber();
        return false;
    }
    return true;
}

} // namespace

UpdateOperation::UpdateOperation() = default;

UpdateOperation::~UpdateOperation()
{
    // The updater application deletes them when it is next created; without
    // one the renamed files stay where deleteFileNowOrLater put them.
    if (Application *application = Application::instance())
        application->addFilesForDelayedDeletion(m_delayedDeletionFiles);
}

QDomDocument UpdateOperation::toXml() const
{
    return toXmlWithout(QString());
}

// Works on a copy of the values, so leaving out a key does not change the operation. Each value
// entry carries its name and type as attributes and its content as text.
QDomDocument UpdateOperation::toXmlWithout(const QString &skippedKey) const
{
    QVariantMap values = m_values;
    values.remove(skippedKey);

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("operation"));
    document.appendChild(root);
    QDomElement arguments = document.createElement(QStringLiteral("arguments"));
    for (const QString &argument : m_arguments) {
        QDomElement element = document.createElement(QStringLiteral("argument"));
        element.appendChild(document.createTextNode(argument));
        arguments.appendChild(element);
    }
    root.appendChild(arguments);
    // fromXml copes with a missing 'values' element: its loop finds no child and the map stays
    // empty.
    if (values.isEmpty())
        return document;

    QDomElement valuesElement = document.createElement(QStringLiteral("values"));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QDomElement element = document.createElement(QStringLiteral("value"));
        element.setAttribute(QStringLiteral("name"), it.key());
        element.setAttribute(QStringLiteral("type"), typeNameOf(it.value()));
        const QString text = savedAsText(it.value()) ? it.value().toString() : streamedText(it.value());
        element.appendChild(document.createTextNode(text));
        valuesElement.appendChild(element);
    }
    root.appendChild(valuesElement);
    return document;
}

QString UpdateOperation::toXmlText() const
{
    QString text;
    QXmlStreamWriter writer(&text);
    // The added line breaks and indents come back as text nodes between elements, which fromXml
    // skips.
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    const QDomDocument document = toXml();
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling())
        writeNode(writer, node);
    writer.writeEndDocument();
    // Without a declaration the writer still starts with its line break.
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    return text;
}

// Replaces arguments and values outright, so a default set by a constructor is lost unless the
// saved form holds it. Missing elements count as empty, and the root's name is not checked.
bool UpdateOperation::fromXml(const QDomDocument &document)
{
    const QDomElement root = document.documentElement();
    QStringList arguments;
    const QDomElement argumentsElement = root.firstChildElement(QStringLiteral("arguments"));
    for (QDomNode node = argumentsElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        if (!element.isNull() && element.tagName() == QLatin1String("argument"))
            arguments.append(element.text());
    }
    m_arguments = arguments;

    m_values.clear();
    const QDomElement valuesElement = root.firstChildElement(QStringLiteral("values"));
    for (QDomNode node = valuesElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        if (element.isNull() || element.tagName() != QLatin1String("value"))
            continue;
        m_values.insert(element.attribute(QStringLiteral("name")),
            restoredValue(element.attribute(QStringLiteral("type")), element.text()));
    }
    return true;
}

// Unreadable XML leaves arguments and values untouched, because parsing finishes before anything
// is assigned.
bool UpdateOperation::fromXml(const QString &xml)
{
    QDomDocument document;
    if (!parseDocument(xml, &document))
        return false;
    return fromXml(document);
}

QString UpdateOperation::name() const
{
    return m_name;
}

void UpdateOperation::setName(const QString &name)
{
    m_name = name;
}

QStringList UpdateOperation::arguments() const
{
    return m_arguments;
}

void UpdateOperation::setArguments(const QStringList &arguments)
{
    m_arguments = arguments;
}

int UpdateOperation::error() const
{
    return m_error;
}

QString UpdateOperation::errorString() const
{
    return m_errorString;
}

// A null text changes only the code and keeps the earlier message; an empty but non-null one
// replaces it.
void UpdateOperation::setError(int error, const QString &errorString)
{
    m_error = error;
    if (!errorString.isNull())
        m_errorString = errorString;
}

void UpdateOperation::setErrorString(const QString &errorString)
{
    m_errorString = errorString;
}

// An unknown key gives an invalid QVariant, which reads as false or as empty text. hasValue tells
// that apart from a stored value.
QVariant UpdateOperation::value(const QString &key) const
{
    return m_values.value(key);
}

void UpdateOperation::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
}

bool UpdateOperation::hasValue(const QString &key) const
{
    return m_values.contains(key);
}

void UpdateOperation::clearValue(const QString &key)
{
    m_values.remove(key);
}

QStringList UpdateOperation::filesForDelayedDeletion() const
{
    return m_delayedDeletionFiles;
}

// Tries removal first, then a rename out of the way: Windows, for example, refuses to delete a
// running program but lets it be renamed. False means that both failed.
bool UpdateOperation::deleteFileNowOrLater(const QString &file, QString *errorString)
{
    if (file.isEmpty())
        return true;
    QFile target(file);
    if (target.remove())
        return true;
    // Nothing to delete counts as done. exists() follows links and is false for a dangling one, so
    // isSymLink is asked as well.
    if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink())
        return true;
    const QString movedName = backupFileName(file);
    if (!target.rename(movedName)) {
        if (errorString)
            *errorString = target.errorString();
        return false;
    }
    m_delayedDeletionFiles.append(movedName);
    return true;
}

// Lets QTemporaryFile find an unused name in the temp folder, made of the file's own name and a
// random ending. The placeholder is removed again, because QFile::rename does not overwrite.
QString UpdateOperation::backupFileName(const QString &file)
{
    QTemporaryFile temporary(QDir::temp().absoluteFilePath(QFileInfo(file).fileName()));
    temporary.open();
    const QString name = temporary.fileName();
    temporary.close();
    temporary.remove();
    return name;
}

// The equals sign is part of the match, so 'path' does not find 'paths=x'. Later signs belong to
// the value: 'path=/a=b' gives '/a=b'. Without a match the default comes back.
QString UpdateOperation::argumentKeyValue(const QString &key, const QString &defaultValue) const
{
    const QString prefix = key + QLatin1Char('=');
    QString found = defaultValue;
    bool seen = false;
    for (const QString &argument : m_arguments) {
        if (!argument.startsWith(prefix))
            continue;
        if (seen) {
            qWarning().noquote() << QString::fromLatin1("There are multiple keys in the arguments calling '%1'. "
                "Only the first found '%2' is used: '%3'").arg(m_name, key, m_arguments.join(QLatin1String("; ")));
            break;
        }
        found = argument.mid(prefix.length());
        seen = true;
    }
    return found;
}

void UpdateOperation::setInvalidArgumentsError(const QString &expected, const QString &usage)
{
    // arg fills the lowest number first, which gives, for example, 'Invalid arguments in
    // SimpleMoveFile: 1 arguments given, exactly 2 expected.' The last two texts go in together,
    // so a place marker inside one is not filled with the other.
    setError(InvalidArguments, tr("Invalid arguments in %0: %1 arguments given, %2 expected%3.")
        .arg(m_name).arg(m_arguments.count()).arg(expected, usage));
}

} // namespace WrenUpdater
