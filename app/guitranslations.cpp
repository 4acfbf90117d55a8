/*
 * Loads translation catalogues from the resources and installs them in three steps: the
 * framework's texts, the English base, then the installer's own. Qt asks the translator installed
 * last first, so the order decides which text wins: the installer's catalogues override the
 * English base, and a later configured one overrides an earlier. A catalogue that does not load is
 * skipped without an error.
 */
#include "guitranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

namespace {

const char scDirectory[] = ":/translations";

// Makes the translators one after the other: an installed one passes to the
// application, the one that did not load is replaced by the next.
class TranslatorSequence
{
public:
    explicit TranslatorSequence(QCoreApplication *application) : m_application(application) {}

    QTranslator *next()
    {
        // Deletes a translator left over from a failed load; after an install the pointer is empty
        // and nothing is deleted.
        m_current.reset(new QTranslator(m_application));
        return m_current.get();
    }

    // Released, because the next reset() would otherwise delete a translator in use; its parent,
    // the application, deletes it.
    void installCurrent() { m_application->installTranslator(m_current.release()); }

    // Null when the last translator made was installed.
    std::unique_ptr<QTranslator> takePending() { return std::move(m_current); }

private:
    QCoreApplication *const m_application;
    std::unique_ptr<QTranslator> m_current;
};

// The settings keep translation names in lower case ("de_de"), the resources
// keep their own ("de_DE.qm"): the name is matched whatever its case.
QString catalogueName(const QString &directory, const QString &name)
{
    const QStringList entries = QDir(directory).entryList(QDir::Files);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0
            || entry.compare(name + QLatin1String(".qm"), Qt::CaseInsensitive) == 0) {
            return entry;
        }
    }
    // Without a match the name goes back unchanged and load() decides.
    return name;
}

} // namespace

std::unique_ptr<QTranslator> installGuiTranslations(QCoreApplication *application, const QStringList &translations)
{
    const QString directory = QLatin1String(scDirectory);
    const QStringList languages = QLocale().uiLanguages();
    TranslatorSequence translators(application);

    QTranslator *translator = translators.next();
    for (const QString &language : languages) {
        const QLocale locale(language);
        // Qt's source texts are English already. With the languages "en-US", "de-DE" the search
        // ends at the first, so German is not tried.
        if (locale.language() == QLocale::English)
            break;
        if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), directory)) {
            translators.installCurrent();
            break;
        }
    }

    if (translators.next()->load(catalogueName(directory, QStringLiteral("en_us")), directory))
        translators.installCurrent();

    if (translations.isEmpty()) {
        translator = translators.next();
        for (const QString &language : languages) {
            if (translator->load(QLocale(language), QString(), QString(), directory)) {
                translators.installCurrent();
                break;
            }
        }
    } else {
        for (const QString &translation : translations) {
            if (translators.next()->load(catalogueName(directory, translation), directory))
                translators.installCurrent();
        }
    }
    return translators.takePending();
}
