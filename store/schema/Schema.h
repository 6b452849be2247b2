#pragma once

#include "platform/db/Connection.h"

#include <QStringList>

// Creates the tables and indexes of the notice module where they are missing; running it on
// a database that has them changes nothing.
//   tab_notice       one row per notice (and per chunk of a long recipient list)
//   tab_notice_see   one row per notice, site and employee that has seen it
//   tab_site         the sites of the network
// The database fills GUID ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex),
// NOTICE_DATETIME and SEE_DATE (its own local date-time) at insert.
void CreateSchema(platform::Connection &connection);

// The statements CreateSchema runs, in order, for one database.
QStringList SchemaStatements(platform::Connection::Dialect dialect);
