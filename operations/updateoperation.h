#ifndef WRENUPDATER_UPDATEOPERATION_H
#define WRENUPDATER_UPDATEOPERATION_H

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

class QDomDocument;

namespace WrenUpdater {

// One undoable step of an installation: created by name through the
// operation factory, run by the engine as backup, perform and later undo,
// and kept between runs in its saved XML form.
class UpdateOperation
{
public:
    enum Error {
        NoError = 0,
        InvalidArguments = 1,
        UserDefinedError = 128
    };

    UpdateOperation();
    virtual ~UpdateOperation();

    virtual void backup() = 0;
    virtual bool performOperation() = 0;
    virtual bool undoOperation() = 0;
    virtual bool testOperation() = 0;
    virtual UpdateOperation *clone() const = 0;

    virtual QDomDocument toXml() const;
    virtual bool fromXml(const QDomDocument &document);
    virtual bool fromXml(const QString &xml);

    // The saved form as text, one blank of indentation per level, with the
    // attributes in a fixed order so that equal operations give equal text.
    QString toXmlText() const;

    QString name() const;
    void setName(const QString &name);

    QStringList arguments() const;
    void setArguments(const QStringList &arguments);

    int error() const;
    QString errorString() const;
    void setError(int error, const QString &errorString = QString());
    void setErrorString(const QString &errorString);

    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    bool hasValue(const QString &key) const;
    void clearValue(const QString &key);

    QStringList filesForDelayedDeletion() const;
    bool deleteFileNowOrLater(const QString &file, QString *errorString = nullptr);
    static QString backupFileName(const QString &file);

    QString argumentKeyValue(const QString &key, const QString &defaultValue = QString()) const;

    // Texts of the operations that are no QObjects, in the context "UpdateOperation".
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

protected:
    // The saved form without the values of the given key (a backup that
    // does not outlive the object).
    QDomDocument toXmlWithout(const QString &key) const;

    // "Invalid arguments in %0: %1 arguments given, %2 expected%3."
    void setInvalidArgumentsError(const QString &expected, const QString &usage = QString());

private:
    Q_DISABLE_COPY(UpdateOperation)

    QString m_name;
    QStringList m_arguments;
    QString m_errorString;
    int m_error = NoError;
    QVariantMap m_values;
    QStringList m_delayedDeletionFiles;
};

} // namespace WrenUpdater

namespace Vireo {
using Operation = WrenUpdater::UpdateOperation;
}

#endif // WRENUPDATER_UPDATEOPERATION_H
