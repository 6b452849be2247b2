#include "rules/NoticeLimits.h"

namespace {

const FieldLimit kFieldLimits[] = {
    {"tab_notice", "title", NoticeLimit::kTitleBytes},
    {"tab_notice", "content", NoticeLimit::kBodyPieceBytes},
    {"tab_notice", "content1", NoticeLimit::kBodyPieceBytes},
    {"tab_notice", "content2", NoticeLimit::kBodyPieceBytes},
    {"tab_notice", "rec_site", NoticeLimit::kRecipientChunkBytes},
};

} // namespace

std::span<const FieldLimit> FieldLimits()
{
    return kFieldLimits;
}
