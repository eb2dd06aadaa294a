#pragma once

#include "common/ContentServer.h"

namespace nrv {

class Credentials;
class DbConnection;

// What a content load works with: the main window's shared SQL connection
// (whose server parameter carries over from one load to the next), the
// credentials in force and the content server.
struct ContentSession {
    // server: the content server at the base URL of the program's settings.
    ContentSession(DbConnection& db, Credentials& login);
    ContentSession(DbConnection& db, Credentials& login, ContentServer content);

    DbConnection& connection;
    Credentials& credentials;
    ContentServer server;
};

}  // namespace nrv
