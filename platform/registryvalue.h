#ifndef VIREO_REGISTRYVALUE_H
#define VIREO_REGISTRYVALUE_H

#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace Platform {

// One typed value of the registry store: its type and its data (a QString for the string types, a QStringList
// for multi-strings, a quint32 or quint64 for the integer types, a QByteArray for binary data).
class RegistryValue
{
public:
    enum Type { None, String, ExpandableString, MultiString, DWord, QWord, Binary };

    RegistryValue() = default;
    RegistryValue(Type type, const QVariant &data);

    // The value QSettings' registry format would store for a variant: strings, 32-bit and 64-bit integers and
    // string lists keep their types, byte arrays become binary data and everything else text ("@Invalid()" for
    // an invalid variant, a leading "@" doubled).
    static RegistryValue fromVariant(const QVariant &value);
    // The variant a reader gets back: the reverse of fromVariant.
    QVariant toVariant() const;

    Type type() const { return m_type; }
    QVariant data() const { return m_data; }
    bool isValid() const { return m_type != None; }

    QJsonValue toJson() const;
    static RegistryValue fromJson(const QJsonValue &json);

    bool operator==(const RegistryValue &other) const { return m_type == other.m_type && m_data == other.m_data; }

private:
    Type m_type = None;
    QVariant m_data;
};

} // namespace Platform

#endif // VIREO_REGISTRYVALUE_H
