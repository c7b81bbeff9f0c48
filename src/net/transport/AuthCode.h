#pragma once

#include <QString>

// The proof that a client knows the server's login password: the lowercase hexadecimal MD5 of the
// password's UTF-8 bytes. It does not expire while the password stays the same.
class AuthCode
{
public:
    static QString of(const QString& password);

    // The server's check: every code passes while the password is empty; otherwise the presented code must
    // equal the password's code. The comparison takes the same time wherever the texts differ.
    static bool accepts(const QString& presented, const QString& password);
};
