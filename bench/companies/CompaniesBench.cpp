// Company list with 10,000 local and 10,000 remote companies in the real main
// window (offscreen): switching between the two company pages, setting the
// default company, and deleting a company with the store that follows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <QPushButton>
#include "ScriptedPrompts.h"

#include "app/MainWindow.h"
#include "config/ClientConfig.h"
#include "config/Container.h"

using namespace nrv;

namespace {

// The benchmarks all work on one shared World, which the first call of world() builds: it fills a
// company table, writes it as a configuration file into a temporary folder and opens the main
// window on that folder. The benchmarks then drive the window, clicking its button or calling its
// configuration, and run the event loop inside the timed part. Changes stay from one benchmark to
// the next, so a default set or a company deleted is there for whatever runs later.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> win;
    std::unique_ptr<test::ScriptedPrompts> prompts;

    World() {
        MemTable t;
        t.setFieldDefs(ClientConfig::companiesLayout());
        t.open();
        for (int i = 0; i < 20000; ++i) {
            t.append();
            t.setValue("CompanyName", QStringLiteral("Company %1").arg(i));
            // Odd rows are remote and even rows local, so i from 0 to 19999 gives 10,000 of each;
            // the one default, row 0, is local.
            t.setValue("RemoteDatabase", i % 2 == 1);
            t.setValue("ComputerName", QStringLiteral("server%1/3050").arg(i % 7));
            t.setValue("DatabasePath", QStringLiteral("/srv/firebird/data/company_%1.fdb").arg(i));
            t.setValue("Default", i == 0);
            t.post();
        }
        ConfigContainer c;
        c.clear();
        c.table().append();
        c.table().setValue("TableName", "COMPANIES");
        c.table().setValue("TableData", writeTableDocument(t));
        c.table().post();
        c.writeFile(dir.filePath("nrvconfig.cfg"));
        win = std::make_unique<MainWindow>(QStringList{}, dir.path());
        prompts = std::make_unique<test::ScriptedPrompts>();
        win->show();
        // The wait runs the event loop, so loading can go on after show(); without a savable
        // configuration within 20 seconds qFatal ends the process.
        if (!QTest::qWaitFor([&] { return win->config().canSave(); }, 20000))
            qFatal("configuration did not load");
    }
};

World& world() {
    static World w;
    return w;
}

void BM_SwitchCompanyPages(benchmark::State& state) {
    World& w = world();
    bool remote = false;
    for (auto _ : state) {
        // Flipped before use, so each iteration asks for the other page than the one before.
        remote = !remote;
        w.win->setActivePage(remote ? Page::CompaniesRemote : Page::CompaniesLocal);
        QCoreApplication::processEvents();  // let the grid repaint
    }
    w.win->setActivePage(Page::CompaniesLocal);
}
BENCHMARK(BM_SwitchCompanyPages)->Unit(benchmark::kMillisecond);

void BM_SetDefaultCompany(benchmark::State& state) {
    World& w = world();
    int row = 0;
    for (auto _ : state) {
        w.win->config().companies().moveTo(row);
        // Stepping by 997 spreads the rows over the list and wraps at its end: with 10,000
        // records, row 9970 is followed by 967.
        row = (row + 997) % w.win->config().companies().recordCount();
        w.win->findChild<QPushButton*>(QStringLiteral("btnSet"))->click();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SetDefaultCompany)->Unit(benchmark::kMillisecond);

void BM_DeleteCompanyWithStore(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        w.win->config().companies().moveTo(w.win->config().companies().recordCount() / 2);
        // The answer has to be in place before deleteAsking() puts its question.
        w.prompts->answerYes();
        w.win->config().companies().deleteAsking();
        QCoreApplication::processEvents();
    }
}
// Each iteration uses up a company of the shared list, so the count is fixed rather than left to
// the library's own timing.
BENCHMARK(BM_DeleteCompanyWithStore)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed; a value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Saving is switched off before the table is closed. If a filter ran no benchmark, this call
    // is the one that builds the World.
    world().win->config().setCanSave(false);
    world().win->config().companies().close();
    benchmark::Shutdown();
    return 0;
}
