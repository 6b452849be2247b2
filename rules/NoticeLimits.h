#pragma once

// The lengths the forms allow, in bytes of the text encoded in GB18030, beside the schema's
// column limits (characters) they must stay within.

#include "store/schema/Schema.h"

namespace NoticeLimit {

// A title: 100 bytes, 50 Chinese characters.
inline constexpr int kTitleBytes = 100;
// One of the three body pieces CONTENT, CONTENT1, CONTENT2.
inline constexpr int kBodyPieceBytes = 4000;
// A whole body: exactly three pieces.
inline constexpr int kBodyBytes = 3 * kBodyPieceBytes;
// One REC_SITE chunk of a recipient list.
inline constexpr int kRecipientChunkBytes = 4000;

} // namespace NoticeLimit

// A limit of the forms and the column it is stored in.
struct FieldLimit
{
    const char *table;
    const char *column;
    int maxBytes;
};

// Every limit above with its column: a text within maxBytes bytes has at most maxBytes
// characters, so it fits a column of at least that many characters.
std::span<const FieldLimit> FieldLimits();
