#ifndef VIREO_QSETTINGSWRAPPER_H
#define VIREO_QSETTINGSWRAPPER_H

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>

// The part of QSettings the program needs. Registry paths in native format go
// to the registry store, and while elevation is active machine-wide keys go to
// a settings object inside the elevated server. The current user's keys and
// every other file stay local; an INI file's access already goes through the
// elevated file engine then.
class QSettingsWrapper : public QObject
{
    Q_OBJECT

public:
    // HKEY_CURRENT_USER\Software\<organization>\<application>.
    QSettingsWrapper(const QString &organization, const QString &application, QObject *parent = nullptr);
    QSettingsWrapper(const QString &fileName, QSettings::Format format, QObject *parent = nullptr);
    ~QSettingsWrapper() override;

    QStringList allKeys() const;
    void beginGroup(const QString &prefix);
    bool contains(const QString &key) const;
    void endGroup();
    bool isWritable() const;
    void remove(const QString &key);
    void setValue(const QString &key, const QVariant &value);
    QSettings::Status status() const;
    void sync();
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

#endif // VIREO_QSETTINGSWRAPPER_H
