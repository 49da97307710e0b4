// An error that ends the command that raised it and reaches the user through the
// application's general error report (a message box with its text).
#pragma once

#include <QString>

#include <stdexcept>

class FwError : public std::runtime_error {
public:
    explicit FwError(const QString &text, const QString &reason = QString())
        : std::runtime_error(text.toStdString()), m_text(text), m_reason(reason)
    {
    }
    const QString &text() const { return m_text; }
    // Why, as the system put it ("Permission denied"); empty when not known.
    const QString &reason() const { return m_reason; }
    // The text followed by the reason, for messages that must say both.
    QString fullText() const { return m_reason.isEmpty() ? m_text : m_text + QStringLiteral(": ") + m_reason; }

private:
    QString m_text;
    QString m_reason;
};
