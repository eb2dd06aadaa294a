#include "Decipher.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <vector>

#include "common/Prompts.h"

namespace nrv {

namespace {

// Plain passwords are short; a longer answer is taken as a failure.
constexpr int kMaxPlainLength = 4096;

}  // namespace

Decipher::Decipher(QString programDir) : programDir_(std::move(programDir)) {}

bool Decipher::load() {
    if (loaded_) return true;
    void* handle = nullptr;
    const QString local = QDir(programDir_).filePath(QLatin1String(kLibraryName));
    if (!programDir_.isEmpty() && QFile::exists(local))
        handle = dlopen(QFile::encodeName(local).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    // The handle is kept: a library is never unloaded here.
    loaded_ = true;
    export_ = reinterpret_cast<Export>(dlsym(handle, kExportName));
    return true;
}

std::optional<QString> Decipher::decrypt(const QString& text, int secureStrIndex) {
    if (!load()) {
        prompts().error(QLatin1String(kMissingText));
        return std::nullopt;
    }
    // A library of another make: nothing to decipher with, and nothing the
    // user could do about it.
    if (!export_) return QString();
    std::vector<char16_t> out(256);
    // A second call with the room the first one asked for.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int length = -1;
        const int rc = export_(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()),
                               secureStrIndex, 1, out.data(), int(out.size()), &length);
        if (rc != 0 || length < 0 || length > kMaxPlainLength) break;
        if (size_t(length) <= out.size()) return QString::fromUtf16(out.data(), length);
        out.resize(size_t(length));
    }
    prompts().error(QLatin1String(kFailedText));
    return std::nullopt;
}

}  // namespace nrv
