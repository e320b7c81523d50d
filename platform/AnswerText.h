#pragma once

#include <QByteArray>
#include <QString>

// Bytes from a WHOIS server are shown as UTF-8 when they are valid UTF-8 and
// as Latin-1 otherwise, so that every byte can be written back unchanged.
enum class TAnswerEncoding { Utf8, Latin1 };

QString DecodeAnswer(const QByteArray &bytes, TAnswerEncoding *encoding = nullptr);
QByteArray EncodeAnswer(const QString &text, TAnswerEncoding encoding);
