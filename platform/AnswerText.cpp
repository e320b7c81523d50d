#include "platform/AnswerText.h"

#include <QStringDecoder>

QString DecodeAnswer(const QByteArray &bytes, TAnswerEncoding *encoding)
{
    // A leading byte-order mark is part of the answer and must survive a save.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (encoding)
            *encoding = TAnswerEncoding::Utf8;
        return text;
    }
    if (encoding)
        *encoding = TAnswerEncoding::Latin1;
    return QString::fromLatin1(bytes);
}

QByteArray EncodeAnswer(const QString &text, TAnswerEncoding encoding)
{
    return encoding == TAnswerEncoding::Utf8 ? text.toUtf8() : text.toLatin1();
}
