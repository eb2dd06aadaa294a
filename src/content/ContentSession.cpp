/*
 * Both constructors bind the caller's connection and credentials by reference, so these must
 * outlive the session; the server is held by value.
 */
#include "ContentSession.h"

#include "common/Settings.h"

namespace nrv {

ContentSession::ContentSession(DbConnection& db, Credentials& login)
    : ContentSession(db, login, ContentServer(Settings().cloudHost())) {}

ContentSession::ContentSession(DbConnection& db, Credentials& login, ContentServer content)
    : connection(db), credentials(login), server(std::move(content)) {}

}  // namespace nrv
