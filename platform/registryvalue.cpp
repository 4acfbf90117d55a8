/*
 * Converts registry values between QVariant, the typed form held in memory and the JSON objects of
 * the hive file. The constructor coerces the data to the type's own representation, and the other
 * conversions rely on that. Text starting with "@" is escaped on the way in from a variant and
 * restored on the way out, so an invalid variant can be stored as text.
 */
#include "registryvalue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace Platform {

namespace {

struct TypeName
{
    RegistryValue::Type type;
    const char *name;
};

// These names are written to hive files, so renaming one makes values already stored under it
// unreadable. None has no entry.
const TypeName typeNames[] = {
    { RegistryValue::String, "sz" },
    { RegistryValue::ExpandableString, "expand_sz" },
    { RegistryValue::MultiString, "multi_sz" },
    { RegistryValue::DWord, "dword" },
    { RegistryValue::QWord, "qword" },
    { RegistryValue::Binary, "binary" },
};

// Doubling the "@" keeps real text apart from the marker: "@home" is stored as "@@home", and the
// text "@Invalid()" as "@@Invalid()".
QString textOf(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("@Invalid()");
    const QString text = value.toString();
    return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
}

QVariant variantOf(const QString &text)
{
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

} // namespace

// Data that cannot be converted becomes the type's empty or zero value, for example 0 for a DWord
// given "abc".
RegistryValue::RegistryValue(Type type, const QVariant &data)
    : m_type(type)
{
    switch (type) {
    case String:
    case ExpandableString: m_data = data.toString(); break;
    case MultiString: m_data = data.toStringList(); break;
    case DWord: m_data = data.toUInt(); break;
    case QWord: m_data = data.toULongLong(); break;
    case Binary: m_data = data.toByteArray(); break;
    case None: break;
    }
}

// Signed integers are stored by their bit pattern: an int of -1 becomes the DWord 4294967295, and
// toVariant() turns it back into -1. Types not listed are stored as text, so a bool true becomes
// "true".
RegistryValue RegistryValue::fromVariant(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QString: return RegistryValue(String, textOf(value));
    case QMetaType::QStringList: return RegistryValue(MultiString, value.toStringList());
    case QMetaType::Int:
    case QMetaType::UInt: return RegistryValue(DWord, value.toUInt());
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return RegistryValue(QWord, value.toULongLong());
    case QMetaType::QByteArray: return RegistryValue(Binary, value.toByteArray());
    default: return RegistryValue(String, textOf(value));
    }
}

QVariant RegistryValue::toVariant() const
{
    switch (m_type) {
    case String:
    case ExpandableString: return variantOf(m_data.toString());
    case MultiString: return m_data.toStringList();
    case DWord: return int(m_data.toUInt());
    case QWord: return qlonglong(m_data.toULongLong());
    case Binary: return m_data.toByteArray();
    case None: break;
    }
    return QVariant();
}

QJsonValue RegistryValue::toJson() const
{
    QJsonObject object;
    for (const TypeName &typeName : typeNames) {
        if (typeName.type == m_type)
            object.insert(QStringLiteral("type"), QLatin1String(typeName.name));
    }
    switch (m_type) {
    case String:
    case ExpandableString: object.insert(QStringLiteral("data"), m_data.toString()); break;
    case MultiString: object.insert(QStringLiteral("data"), QJsonArray::fromStringList(m_data.toStringList())); break;
    // A double holds every 32-bit value exactly.
    case DWord: object.insert(QStringLiteral("data"), double(m_data.toUInt())); break;
    // Decimal text: a JSON number cannot hold every 64-bit value.
    case QWord: object.insert(QStringLiteral("data"), QString::number(m_data.toULongLong())); break;
    // JSON strings hold text, not raw bytes, hence Base64.
    case Binary: object.insert(QStringLiteral("data"), QString::fromLatin1(m_data.toByteArray().toBase64())); break;
    case None: break;
    }
    return object;
}

// Input that is no object, or whose type name is unknown, gives an invalid value, which the store
// leaves out when loading.
RegistryValue RegistryValue::fromJson(const QJsonValue &json)
{
    const QJsonObject object = json.toObject();
    const QString typeText = object.value(QStringLiteral("type")).toString();
    const QJsonValue data = object.value(QStringLiteral("data"));
    for (const TypeName &typeName : typeNames) {
        if (typeText != QLatin1String(typeName.name))
            continue;
        switch (typeName.type) {
        case String:
        case ExpandableString: return RegistryValue(typeName.type, data.toString());
        case MultiString: {
            QStringList list;
            const QJsonArray array = data.toArray();
            for (const QJsonValue &element : array)
                list.append(element.toString());
            return RegistryValue(MultiString, list);
        }
        case DWord: return RegistryValue(DWord, quint32(data.toDouble()));
        // Text that is no number gives 0.
        case QWord: return RegistryValue(QWord, data.toString().toULongLong());
        case Binary: return RegistryValue(Binary, QByteArray::fromBase64(data.toString().toLatin1()));
        case None: break;
        }
    }
    return RegistryValue();
}

} // namespace Platform
