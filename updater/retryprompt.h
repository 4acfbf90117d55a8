#ifndef VIREO_RETRYPROMPT_H
#define VIREO_RETRYPROMPT_H

#include <QMessageBox>
#include <QString>

namespace Vireo {

// The Retry question a download job asks through the message-box handler.
// An automatic answer that is none of the box's buttons counts as the box's
// default, and a job retries on automatic answers only a few times: a script
// that accepts every box must not keep a failing download going forever.
class RetryPrompt
{
public:
    static constexpr int MaximumAutomaticRetries = 3;

    QMessageBox::StandardButton ask(const QString &identifier, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    int automaticRetries() const { return m_automaticRetries; }

private:
    int m_automaticRetries = 0;
};

// The same limit for steps that fail with their own error instead of being
// canceled: the step asks again only while mayAskAgain() holds.
class AutomaticRetryCount
{
public:
    explicit AutomaticRetryCount(const QString &identifier) : m_identifier(identifier) {}

    // False once the box has answered Retry by itself often enough.
    bool mayAskAgain() const;
    // The answer to act on: one outside the box's buttons counts as its
    // default; an automatic Retry is counted.
    QMessageBox::StandardButton take(QMessageBox::StandardButton answer, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton);

private:
    QString m_identifier;
    int m_automaticRetries = 0;
};

} // namespace Vireo

#endif // VIREO_RETRYPROMPT_H
