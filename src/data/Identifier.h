#pragma once

#include <QString>

// Short random identifiers for records and accounts (see newId). Safe to call from any thread.
QString newId();

// A random integer in [0, 100000000) written in base 24: node ids and commit ids.
QString newBase24Id();
