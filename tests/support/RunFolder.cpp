/*
 * Keeps one temporary folder for the whole process, made by the first caller under a mutex and
 * deleted with its contents on request or at normal exit.
 */
#include "RunFolder.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace nrv::test {

namespace {

std::mutex g_mutex;
QTemporaryDir* g_folder = nullptr;

}  // namespace

QString runFolder() {
    const std::lock_guard lock(g_mutex);
    if (!g_folder) {
        g_folder = new QTemporaryDir;
        if (!g_folder->isValid())
            throw std::runtime_error("cannot make the test run's temporary folder");
        std::atexit(removeRunFolder);
    }
    return g_folder->path();
}

void removeRunFolder() {
    const std::lock_guard lock(g_mutex);
    delete g_folder;
    // Makes a second removal, such as the exit handler's, do nothing.
    g_folder = nullptr;
}

}  // namespace nrv::test
