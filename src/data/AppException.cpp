/*
 * Builds the exception and its fixed what() text.
 */
#include "AppException.h"

AppException::AppException(QString type, QString message)
    : m_type(std::move(type))
    , m_message(std::move(message))
    , m_what(toString().toStdString())
{
}

QString AppException::toString() const
{
    return QStringLiteral("AppException: Type:") + m_type + QStringLiteral(", Message:") + m_message;
}
