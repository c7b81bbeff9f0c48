/*
 * Builds the first records of a new vault. The category table becomes Category records numbered 0
 * to 7 in table order. A setting is marked initialized and given a generated server password. A
 * pinned welcome entry in category "0" gets one account whose password history holds only that
 * same server password.
 */
#include "VaultSeed.h"

#include "PasswordGenerator.h"

VaultSeed VaultSeed::make()
{
    struct Entry
    {
        const char* name;
        quint32 rgb;
    };
    static constexpr Entry kCategories[] = {
        { "社交", 0x3F51B5 }, { "出行", 0x2196F3 }, { "财务", 0x00BCD4 }, { "购物", 0xF44336 },
        { "娱乐", 0xE91E63 }, { "生活", 0x9C27B0 }, { "游戏", 0x009688 }, { "工具", 0x4CAF50 },
    };

    VaultSeed seed;
    qint64 order = 0;
    for (const Entry& e : kCategories) {
        // The top byte is set to 0xFF above the 24-bit value, so 0x3F51B5 becomes 0xFF3F51B5.
        seed.categories.push_back(Category::create(QString::fromUtf8(e.name), qint64(0xFF000000u | e.rgb), order));
        ++order;
    }

    seed.setting = Setting::create();
    seed.setting.initialized = true;
    seed.setting.serverPassword = PasswordGenerator::generate(0, 6, 0);

    seed.welcome = Vault::create(QStringLiteral("欢迎您使用青梧密码"));
    seed.welcome.content = QStringLiteral("保存最重要密码的最好方式永远是记在心里");
    seed.welcome.category = QStringLiteral("0");
    seed.welcome.onTop = true;
    // The account is made after the setting, so it can take the server password as its one and
    // current password.
    seed.welcome.items.push_back(VaultItem::create(QStringLiteral("青梧互联"), { seed.setting.serverPassword },
                                                   QStringLiteral("这是您青梧互联的登录密码，您可以在设置中进行更改")));
    return seed;
}
