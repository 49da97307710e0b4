// An error that ends the command that raised it and reaches the user through the
// application's general error report (a message box with its text).
#pragma once

#include <QString>

#include <stdexcept>

class FwError : public std::runtime_error {
public:
    explicit FwError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};
