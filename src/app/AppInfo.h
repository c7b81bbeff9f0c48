#pragma once

#include <QString>

// The program's identity.
struct AppInfo
{
    QString applicationId = QStringLiteral("com.qingwu.zava");
    QString appName = QStringLiteral("zava");
    QString displayName = QStringLiteral("青梧密码");
    QString version = QStringLiteral("1.0");
    QString filingNumber;
    QString webSite;
    QString feedbackUrl;

    // Built with the configured filing number, web site and feedback page.
    static AppInfo make();
};
