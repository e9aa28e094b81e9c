#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <new>
#include <stdexcept>

// Base of every error the application throws on purpose. It carries the
// finished German sentence that a store shows unchanged.
class AppError : public std::exception
{
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A file could not be read or written; the sentence names the file.
class FileError : public AppError
{
public:
    using AppError::AppError;
};

// The sentence to show for any caught error: our own errors carry it; the
// library's English texts ("std::bad_alloc") are not shown.
inline QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const AppError*>(&error))
        return own->message();
    if (dynamic_cast<const std::bad_alloc*>(&error) || dynamic_cast<const std::length_error*>(&error))
        return QStringLiteral("Nicht genügend Arbeitsspeicher.");
    return QStringLiteral("Unbekannter Fehler.");
}
