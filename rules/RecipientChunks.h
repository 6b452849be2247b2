#pragma once

#include "rules/NoticeLimits.h"

#include <QString>
#include <QStringList>

// A recipient list cut for tab_notice.REC_SITE: chunks of at most chunkBytes bytes (GB18030),
// each beginning and ending with a semicolon; every chunk after the first begins with the
// semicolon that closed the one before it.

// The longest site name, in bytes, that a list cut into chunks of chunkBytes can hold.
constexpr int MaxRecipientNameBytes(int chunkBytes) { return chunkBytes - 2; }

// Why text cannot be cut as a recipient list (a user message), or empty when it can: it must
// begin and end with a semicolon, hold no empty name and no name longer than
// MaxRecipientNameBytes(chunkBytes).
QString RecipientListFault(const QString &text, int chunkBytes = NoticeLimit::kRecipientChunkBytes);

// The chunks of a list that RecipientListFault accepts; a list of at most chunkBytes bytes is
// one chunk. Throws platform::Exception with the fault for any other text.
QStringList RecipientChunks(const QString &text, int chunkBytes = NoticeLimit::kRecipientChunkBytes);

// A stored site list (";广州分部;深圳分部;") as a reader reads it: "广州分部、深圳分部". Empty
// names between semicolons are left out.
QString ReadableSiteList(const QString &stored);
