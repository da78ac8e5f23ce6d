#pragma once
// A file name as the system holds it (bytes) and as the window holds it
// (text), with no byte lost between them: valid UTF-8 is decoded, and each
// byte that is no part of a UTF-8 character becomes U+DC00 plus the byte, as
// Python's "surrogateescape" reads such names. Qt's own decoding replaces
// such bytes, so a file named in Latin-1 could not be opened again.

#include <QString>
#include <string>
#include <string_view>

QString PathFromNative(std::string_view bytes);
std::string NativeFromPath(const QString& path);
