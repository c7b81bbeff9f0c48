/*
 * Re-estimates password strength whenever the password or user name changes, and publishes a level
 * and a reason text. update emits levelChanged and textChanged only when a value actually differs.
 */
#include "StrengthMeter.h"

#include "app/Texts.h"
#include "data/PasswordStrength.h"

void StrengthMeter::setPassword(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
    update();
}

void StrengthMeter::setUsername(const QString& username)
{
    if (username == m_username)
        return;
    m_username = username;
    emit usernameChanged();
    update();
}

void StrengthMeter::update()
{
    const PasswordStrength s = PasswordStrength::estimate(m_password, m_username);
    // Reason None yields -1 whatever level the estimate carries.
    const int level = s.reason == PasswordStrength::Reason::None ? -1 : s.level;
    QString text = Texts::tr(s.reasonText());
    if (s.reason == PasswordStrength::Reason::Crackable)
        text = Texts::format(text, { QString::number(s.crackDays()) });
    if (level != m_level) {
        m_level = level;
        emit levelChanged();
    }
    if (text != m_text) {
        m_text = text;
        emit textChanged();
    }
}
