#include "guitranslations.h"

#include <QCoreApplication>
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
        m_current.reset(new QTranslator(m_application));
        return m_current.get();
    }

    void installCurrent() { m_application->installTranslator(m_current.release()); }

    std::unique_ptr<QTranslator> takePending() { return std::move(m_current); }

private:
    QCoreApplication *const m_application;
    std::unique_ptr<QTranslator> m_current;
};

} // namespace

std::unique_ptr<QTranslator> installGuiTranslations(QCoreApplication *application, const QStringList &translations)
{
    const QString directory = QLatin1String(scDirectory);
    const QStringList languages = QLocale().uiLanguages();
    TranslatorSequence translators(application);

    QTranslator *translator = translators.next();
    for (const QString &language : languages) {
        const QLocale locale(language);
        if (locale.language() == QLocale::English)
            break;
        if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), directory)) {
            translators.installCurrent();
            break;
        }
    }

    if (translators.next()->load(QStringLiteral("en_us"), directory))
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
            if (translators.next()->load(translation, directory))
                translators.installCurrent();
        }
    }
    return translators.takePending();
}
