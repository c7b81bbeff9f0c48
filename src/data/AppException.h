/*
 * Carries a type and a message for a failed store or remote answer. The factories give either the
 * auth-error type with an empty message or the general type with the caller's message, and
 * isAuthError tests the type's text.
 */
#pragma once

#include <QString>
#include <exception>
#include <string>

// The error a store call or a remote call raises when its answer reports failure.
class AppException : public std::exception
{
public:
    static constexpr const char* kAuthError = "AuthError";
    static constexpr const char* kAppException = "AppException";

    AppException(QString type, QString message);
    static AppException authError() { return AppException(QString::fromLatin1(kAuthError), QString()); }
    static AppException general(const QString& message)
    {
        return AppException(QString::fromLatin1(kAppException), message);
    }

    const QString& type() const { return m_type; }
    const QString& message() const { return m_message; }
    bool isAuthError() const { return m_type == QLatin1String(kAuthError); }

    // "AppException: Type:<type>, Message:<message>"
    QString toString() const;
    // Points into m_what, so the pointer lasts only as long as this exception.
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_type;
    QString m_message;
    std::string m_what;
};
