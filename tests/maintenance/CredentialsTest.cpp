#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "FbFixture.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "common/Settings.h"
#include "firebird/Credentials.h"
#include "firebird/DbConnection.h"
#include "maintenance/ServiceAddress.h"

using namespace nrv;
using namespace nrv::test;

TEST(Settings, EnvironmentThenIniThenBuiltIn) {
    QTemporaryDir dir;
    ScopedEnv noPass("ISC_PASSWORD", std::nullopt);
    ScopedEnv noHost("NORVANE_CLOUDHOST", std::nullopt);

    Settings settings(dir.path());
    EXPECT_EQ(settings.defaultDbPassword(), "masterkey");
    EXPECT_EQ(settings.cloudHost(), "https://content.norvane.com");

    ASSERT_TRUE(
        writeAll(dir.filePath("norvaneconfig.ini"),
                 "[Settings]\nCloudHost=https://127.0.0.1:8443\nDefaultDBPassword=fromini\n"));
    EXPECT_EQ(settings.defaultDbPassword(), "fromini");
    EXPECT_EQ(settings.cloudHost(), "https://127.0.0.1:8443");

    ScopedEnv pass("ISC_PASSWORD", "fromenv");
    ScopedEnv host("NORVANE_CLOUDHOST", "https://127.0.0.1:9443");
    EXPECT_EQ(settings.defaultDbPassword(), "fromenv");
    EXPECT_EQ(settings.cloudHost(), "https://127.0.0.1:9443");
}

TEST(Credentials, AlternateUserOnlyWhenSwitchedOn) {
    const auto defaultPass = [] { return QStringLiteral("adminpw"); };
    struct Case {
        const char* what;
        int table;  // 0 none, 1 closed, 2 empty, 3 row
        bool useAlternate;
        const char* user;
        const char* pass;
        const char* expectUser;
        const char* expectPass;
    };
    const Case cases[] = {
        {"no table", 0, false, "", "", "SYSDBA", "adminpw"},
        {"closed table", 1, true, "", "", "SYSDBA", "adminpw"},
        {"table without a row", 2, true, "", "", "SYSDBA", "adminpw"},
        {"alternate off", 3, false, "CLERK", "secret", "SYSDBA", "adminpw"},
        {"alternate on", 3, true, "CLERK", "secret", "CLERK", "secret"},
        {"alternate on, blank values used as they are", 3, true, "", "", "", ""},
    };
    for (const Case& c : cases) {
        MemTable t;
        if (c.table == 3) {
            makeFirebirdTable(t, c.useAlternate, c.user, c.pass);
        } else if (c.table == 2) {
            makeFirebirdTable(t, c.useAlternate, c.user, c.pass);
            t.deleteCurrent();
        } else if (c.table == 1) {
            makeFirebirdTable(t, c.useAlternate, c.user, c.pass);
            t.close();
        }
        Credentials creds(c.table == 0 ? nullptr : &t, defaultPass);
        creds.setUserPass();
        EXPECT_EQ(creds.fbUser(), c.expectUser) << c.what;
        EXPECT_EQ(creds.fbPass(), c.expectPass) << c.what;
    }
}

TEST(ServiceAddress, HostDecidesTheServicesManager) {
    struct Case {
        const char* host;
        const char* manager;
    };
    const Case cases[] = {
        {"", "service_mgr"},
        {"   ", "service_mgr"},
        {"dbserver", "dbserver:service_mgr"},
        {"dbserver/3051", "dbserver/3051:service_mgr"},
        {" dbserver", " dbserver:service_mgr"},  // used as it stands
    };
    Credentials creds(nullptr, [] { return QStringLiteral("pw"); });
    for (const Case& c : cases) {
        const ServiceLogin login = addressService(creds, c.host);
        EXPECT_EQ(login.managerName, c.manager) << c.host;
        EXPECT_EQ(login.user, "SYSDBA");
        EXPECT_EQ(login.password, "pw");
    }
}

TEST(CompanySelection, PageAndRowsDecideTheForm) {
    MemTable companies;
    companies.setFieldDefs({{"CompanyName", FieldType::AnsiString, 50},
                            {"RemoteDatabase", FieldType::Boolean},
                            {"RecID", FieldType::Int32, 0, true}});
    companies.open();
    companies.append();
    companies.setValue("CompanyName", "Local Ltd");
    companies.setValue("RemoteDatabase", false);
    companies.post();
    companies.setFilterText("RemoteDatabase=True");
    companies.setFiltered(true);
    EXPECT_EQ(selectCompanyForm(companies, CompanyList::Remote), CompanyCommandForm::None);

    companies.setFilterText("RemoteDatabase=False");
    struct Case {
        CompanyList list;
        CompanyCommandForm form;
    };
    const Case cases[] = {{CompanyList::Local, CompanyCommandForm::Local},
                          {CompanyList::Remote, CompanyCommandForm::Remote},
                          {CompanyList::None, CompanyCommandForm::None}};
    for (const Case& c : cases)
        EXPECT_EQ(selectCompanyForm(companies, c.list), c.form) << static_cast<int>(c.list);
}

TEST(DbConnection, ServerStaysAfterABlankHost) {
    DbConnection conn;
    EXPECT_EQ(conn.param("DriverID"), "Firebird");

    conn.setConnectionProtocol("   ");
    EXPECT_FALSE(conn.hasParam("Server"));
    conn.setParam("Database", "/data/a.fdb");
    EXPECT_EQ(conn.connectString(), "/data/a.fdb");

    conn.setConnectionProtocol("dbserver/3051");
    EXPECT_EQ(conn.param("server"), "dbserver/3051");
    EXPECT_EQ(conn.param("Protocol"), "TCPIP");
    EXPECT_EQ(conn.connectString(), "dbserver/3051:/data/a.fdb");

    conn.setConnectionProtocol("");
    EXPECT_FALSE(conn.hasParam("Protocol"));
    EXPECT_EQ(conn.param("Server"), "dbserver/3051");
    EXPECT_EQ(conn.connectString(), "dbserver/3051:/data/a.fdb");

    conn.setConnectionProtocol("other");
    EXPECT_EQ(conn.connectString(), "other:/data/a.fdb");
}

TEST(DbConnection, DBConnectReportsFailuresAsText) {
    DbFolder dir;
    const QString db = dir.path("company.fdb");
    createSampleDatabase(db);
    Credentials creds(nullptr, [] { return kPassword; });

    DbConnection conn;
    EXPECT_EQ(conn.dbConnect(creds, db, "  "), "");
    EXPECT_TRUE(conn.connected());
    EXPECT_EQ(
        conn.attachment().execute("SELECT COUNT(*) AS N FROM CUSTOMERS").value(0, "N").toInt(), 20);

    const QString missing = dir.path("missing.fdb");
    const QString failed = conn.dbConnect(creds, missing, "");
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Failed to open new database:\r")))
        << failed.toStdString();
    EXPECT_TRUE(failed.contains(missing)) << failed.toStdString();
    EXPECT_FALSE(conn.connected());

    FbClient absent(QStringLiteral("libfbclient-absent.so.2"));
    DbConnection noLibrary(absent);
    const QString noLib = noLibrary.dbConnect(creds, db, "");
    EXPECT_TRUE(noLib.startsWith(QStringLiteral("Failed to open new database:\r")));
    EXPECT_TRUE(noLib.contains("libfbclient-absent.so.2"));
    EXPECT_FALSE(noLib.contains(kPassword));
}
