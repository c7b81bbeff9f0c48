#pragma once

#include <QString>

// Random passwords from letters, digits and symbols, drawn from the system's secure random source.
class PasswordGenerator
{
public:
    static constexpr const char* kSymbols = "~!@#$%^&*()_+";

    // Exactly the given number of characters of each set, in uniformly random positions.
    static QString generate(int letters = 4, int digits = 4, int symbols = 4);
};
