#include "ContentSession.h"

#include "common/Settings.h"

namespace nrv {

ContentSession::ContentSession(DbConnection& connection, Credentials& credentials)
    : ContentSession(connection, credentials, ContentServer(Settings().cloudHost())) {}

ContentSession::ContentSession(DbConnection& connection, Credentials& credentials,
                               ContentServer server)
    : connection(connection), credentials(credentials), server(std::move(server)) {}

}  // namespace nrv
