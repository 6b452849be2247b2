#pragma once

// The statements on the notice tables, each told once. Every form runs them through these
// functions: the dataset is closed, given the statement and its bound values, then opened
// (queries) or executed. No value ever becomes part of a statement's text.

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Items of the notice-type boxes, in the order the boxes list them.
enum class NoticeType { All, MustSee, NotMustSee, MustReply, NotMustReply, AllowReply, NotAllowReply };
// "全部", "必须查看", "非必须查看", "必须回复", "非必须回复", "允许回复", "不允许回复"
QStringList NoticeTypeItems();
// The item at index of NoticeTypeItems(); an index outside the list reads as All.
NoticeType NoticeTypeAt(int index);

// Items of the seen-state box of the received query: "全部", "已查看", "未查看".
enum class SeenState { All, Seen, Unseen };
QStringList SeenStateItems();
SeenState SeenStateAt(int index);

// The value of SPECIFY_PERSON that addresses every employee of every receiving site.
inline constexpr const char *kEveryPerson = "ALL";
// Titles beginning with these three characters are problem-parcel notices.
inline constexpr const char *kProblemParcelPrefix = "问题件";

// Site lists: ";A;B;C;" for the sites A, B and C; the empty set is the empty text.
QString SiteListOf(const QStringList &names);
// The names between the semicolons of a site list, in order; "" and ";" give none.
QStringList SiteListNames(const QString &siteList);

// A statement with its bound values, as the functions below run it (tests and benchmarks
// read it to look at the text or the plan).
struct NoticeStatement
{
    QString sql;
    platform::Params params;
};

using Dialect = platform::Connection::Dialect;

// Filters of the received-notice query.
struct ReceivedFilter
{
    QString site;             // the user's site: recipient condition and seen join
    QString person;           // the user's name: seen join
    QString specifyPerson;    // compared with SPECIFY_PERSON besides "ALL"
    QDateTime start;          // range, both ends inclusive
    QDateTime end;
    QString sendSite;         // empty: any sending site
    QString title;            // empty: any title; otherwise whole-text equality
    NoticeType type = NoticeType::All;
    bool includeProblemParcels = true;
    SeenState seen = SeenState::All;
};

// Filters of the sent-notice query.
struct SentFilter
{
    QString site;             // the user's site: SEND_SITE
    QDateTime start;          // range, both ends inclusive
    QDateTime end;
    QString recSite;          // empty: any; otherwise one receiving site of REC_SITE
    QString title;            // empty: any title; otherwise whole-text equality
    NoticeType type = NoticeType::All;
    bool includeProblemParcels = true;
};

// One row of tab_notice as a send or a reply writes it.
struct NoticeRecord
{
    QString sendSite;
    QString person;
    QString title;
    QString recSite;          // a site list
    QString content;
    QString content1;
    QString content2;
    bool allowRestore = false;
    bool mustSee = false;
    bool mustReply = false;
    QString specifyPerson = QString::fromLatin1(kEveryPerson);
    QString filePath;         // empty: no attachment, FILE_PATH stays null
};

// A reply to a received notice.
struct ReplyRecord
{
    QString site;             // the user's site
    QString person;           // the user's name
    QString title;
    QString answeredSendSite; // 发布站点 of the answered notice
    QString answeredPerson;   // 发送人 of the answered notice
    QString content;
    QString content1;
    QString content2;
};

// Statement builders
NoticeStatement UnreadNoticesStatement(Dialect dialect, const QString &site, const QString &person,
                                       const QString &specifyPerson);
NoticeStatement MustReadNoticesStatement(Dialect dialect, const QString &site, const QString &person);
// The unread notices published at or after since (database clock), oldest first, with the
// columns GUID, PERSON, SEND_SITE, TITLE, BL_MUST_SEE, NOTICE_DATETIME in that order.
NoticeStatement UnreadArrivalsStatement(Dialect dialect, const QString &site, const QString &person,
                                        const QString &specifyPerson, const QDateTime &since);
// One row, one column: how many rows the unread-notice query would list.
NoticeStatement UnreadCountStatement(Dialect dialect, const QString &site, const QString &person,
                                     const QString &specifyPerson);
NoticeStatement ReceivedNoticesStatement(Dialect dialect, const ReceivedFilter &filter);
NoticeStatement SentNoticesStatement(Dialect dialect, const SentFilter &filter);
NoticeStatement NoticeInsertStatement(const NoticeRecord &notice);
// One insert of a row per recipient list, the notice's other values the same in every row.
NoticeStatement NoticeChunksInsertStatement(const NoticeRecord &notice, const QStringList &recSiteChunks);
NoticeStatement ReplyInsertStatement(const ReplyRecord &reply);
NoticeStatement SeenInsertStatement(const QString &guid, const QString &site, const QString &person);
NoticeStatement SeenListStatement(const QString &guid);
NoticeStatement UnseenSitesStatement(const QString &guid, const QStringList &siteNames);
// The same in the form that looks each site up by name in the dialect's database.
NoticeStatement UnseenSitesStatement(Dialect dialect, const QString &guid, const QStringList &siteNames);
NoticeStatement NoticeDeleteStatement(Dialect dialect, const QString &guid);
// The empty updatable result the seen batch appends its rows to.
inline constexpr const char *kSeenBatchQuery =
    "select t.guid,t.site_name,t.employee_name from tab_notice_see t where 1=0";

// Runs a statement the way every form does: close, command, parameters, then open or execute.
void OpenStatement(platform::ClientDataSet &ds, const NoticeStatement &statement);
void ExecuteStatement(platform::ClientDataSet &ds, const NoticeStatement &statement);

// 1. The unread notices of the last three days (database clock) for one employee of one site,
//    ordered by sending site, then publication time. specifyPerson is compared with
//    SPECIFY_PERSON; person names the employee whose seen records are left out.
void OpenUnreadNotices(platform::ClientDataSet &ds, const QString &site, const QString &person,
                       const QString &specifyPerson);
void OpenUnreadNotices(platform::ClientDataSet &ds, const QString &site, const QString &person);
//    Must-read variant: only must-see notices, whoever they are addressed to at the site.
void OpenMustReadNotices(platform::ClientDataSet &ds, const QString &site, const QString &person);
// 2. Received notices, newest first.
void OpenReceivedNotices(platform::ClientDataSet &ds, const ReceivedFilter &filter);
// 3. Sent notices of the user's site, newest first.
void OpenSentNotices(platform::ClientDataSet &ds, const SentFilter &filter);
// 4. One notice row; throws DatabaseError on refusal.
void InsertNotice(platform::ClientDataSet &ds, const NoticeRecord &notice);
//    One send to a recipient list cut into chunks: one row per chunk, all rows in one
//    transaction on the dataset's connection, so the send stores every chunk or none.
void InsertNoticeChunks(platform::ClientDataSet &ds, const NoticeRecord &notice, const QStringList &recSiteChunks);
// 5. A reply, addressed to the one employee who sent the answered notice.
void InsertReply(platform::ClientDataSet &ds, const ReplyRecord &reply);
// 6. A seen record. Every failure (a record that exists, any refusal) is ignored; answers
//    whether the record was written.
bool InsertSeen(platform::ClientDataSet &ds, const QString &guid, const QString &site, const QString &person);
// 7. Seen batch: opens the empty seen result, appends rows, applies them with no error limit
//    and ignores every failure, closing the dataset in every case.
void OpenSeenBatch(platform::ClientDataSet &ds);
void AppendSeen(platform::ClientDataSet &ds, const QString &guid, const QString &site, const QString &person);
// Answers the number of rows that were refused (or -1 when the apply itself failed).
int ApplySeenBatch(platform::ClientDataSet &ds);
int ApplySeenBatch(platform::ClientDataSet &ds, const QStringList &guids, const QString &site, const QString &person);
// 8. Who has seen a notice, ordered by site name.
void OpenSeenList(platform::ClientDataSet &ds, const QString &guid);
// 9. The sites among siteNames that exist in tab_site and have no seen record for the notice.
void OpenUnseenSites(platform::ClientDataSet &ds, const QString &guid, const QStringList &siteNames);
// 10. Deletes the one row with the GUID; its seen records stay. On PostgreSQL through the
//     database's notice_delete(), which deletes only the login site's own notice, as a centre
//     site, never a problem-parcel notice: a refusal throws NoticeRefused with the database's
//     message. A row that is gone already is no error.
void DeleteNotice(platform::ClientDataSet &ds, const QString &guid);

// The database refused what the user asked for by its rules; the message says why, in the
// user's words ("详细：…").
class NoticeRefused : public platform::DatabaseError
{
public:
    using platform::DatabaseError::DatabaseError;
};
