#pragma once

#include "host/HostConfig.h"

#include <QStringList>

#include <optional>

// The service under which the host's entries stand in the desktop's secret store, and the entry
// of the database password; the FTP values stand under their host value names.
inline constexpr char kSecretStoreService[] = "notice-host";
inline constexpr char kDatabaseSecretName[] = "database";

// True when a session bus is there through which a secret store could answer.
bool SecretStoreReachable();

// Reads an entry of the desktop's secret store. nullopt when there is no such entry or the store
// cannot be reached; *unreachable is set in the second case.
std::optional<QString> ReadSecretStoreEntry(const QString &name, bool *unreachable);

// Makes the host's secrets available in memory:
// - the database password (QPSQL) from the secret store entry "database"; without one it stays
//   empty, and libpq takes it from its password file (~/.pgpass or PGPASSFILE);
// - each FTP value from the secret store, else from the private secrets file
//   (config.secretsFile, [ftp] section, plain text), enciphered for the module under a key GUID
//   made for this run (config.keyGuid).
// The secret store is asked only when config.useSecretStore is set and a session bus is there.
// Answers the names of the FTP values that neither source has. Throws platform::Exception when
// the secrets file is there but may not be read (group or others can access it, another user
// owns it), cannot be read, does not parse or holds a bad value.
QStringList LoadHostSecrets(HostConfig &config);

// The note for FTP values that are missing: which, and where to put them. Names only.
QString MissingSecretsNote(const HostConfig &config, const QStringList &missing);
