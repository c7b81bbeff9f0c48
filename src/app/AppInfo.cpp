/*
 * Fills the three configurable AppInfo fields from build-time UTF-8 macros; other fields keep
 * their defaults.
 */
#include "AppInfo.h"

#include "BuildConfig.h"

AppInfo AppInfo::make()
{
    AppInfo info;
    info.filingNumber = QString::fromUtf8(ZAVA_FILING_NUMBER);
    info.webSite = QString::fromUtf8(ZAVA_WEB_SITE);
    info.feedbackUrl = QString::fromUtf8(ZAVA_FEEDBACK_URL);
    return info;
}
