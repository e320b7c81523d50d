#pragma once

#include <QString>

// The network stack's address test: one to four dot-separated whole numbers,
// the last part taking the bits the missing parts leave (a.b.c.d, a.b.c with
// c up to 65535, a.b with b up to 16777215, a alone up to 4294967295).
bool IsIP(const QString &text);
