#include "ShellExecute.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Unelevated.h"
#include "common/Error.h"

namespace nrv {

namespace {

// How long the opener may take to refuse before it counts as started. Openers
// normally hand over and exit at once; a generic one may instead keep the
// browser in the foreground, which must not hold the window for long.
constexpr int kOpenerVerdictMs = 3000;

// Where a start failed, so that the message can name the right thing.
enum class Stage : int { Account = 1, Folder = 2, Program = 3 };

struct ChildFailure {
    int stage = 0;
    int err = 0;
};

struct SpawnResult {
    pid_t pid = -1;
    ChildFailure failure;  // err == 0: started
};

QString systemMessage(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Highest descriptor number the fallback of closeInheritedDescriptors looks
// at; far above what this program ever has open.
constexpr int kMaxDescriptorScan = 65536;

// Runs in the child between fork and exec, so only plain system calls. The
// Firebird engine and libraries we do not control open descriptors without
// close-on-exec on other threads at any time; marking every descriptor above
// the standard three here leaves the started program exactly those three,
// while the pipe that reports a failed exec stays usable until the exec.
void closeInheritedDescriptors(int scanLimit) {
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    for (int fd = 3; fd < scanLimit; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

int descriptorScanLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(kMaxDescriptorScan))
        return kMaxDescriptorScan;
    return static_cast<int>(limit.rlim_cur);
}

void reapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// fork + exec with everything the child needs prepared beforehand: between
// fork and exec only async-signal-safe calls are allowed in a threaded
// program. A close-on-exec pipe carries the child's errno back, so exec
// failures are reported here rather than lost in the child.
SpawnResult spawnProcess(const SpawnRequest& req) {
    SpawnResult result;
    const QByteArray program = QFileInfo(req.program).absoluteFilePath().toLocal8Bit();
    std::vector<QByteArray> argStore;
    argStore.push_back(program);
    for (const QString& a : req.args) argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    std::vector<char*> envp;
    const QStringList environment = childEnvironment(
        req.environment.value_or(QProcessEnvironment::systemEnvironment().toStringList()));
    for (const QString& e : environment) envStore.push_back(e.toLocal8Bit());
    for (QByteArray& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int scanLimit = descriptorScanLimit();
    const QByteArray workDir = req.workDir.toLocal8Bit();
    const bool changeDir = !req.workDir.isEmpty();
    const bool switchUser = req.user.has_value();
    SpawnUser user = req.user.value_or(SpawnUser{});

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.failure = {static_cast<int>(Stage::Program), errno};
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.failure = {static_cast<int>(Stage::Program), errno};
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ChildFailure failure;
        auto fail = [&](Stage stage) {
            failure.stage = static_cast<int>(stage);
            failure.err = errno;
            ssize_t ignored = ::write(fds[1], &failure, sizeof failure);
            (void)ignored;
            ::_exit(127);
        };
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        ::setsid();
        if (switchUser) {
            if (::setgroups(user.groups.size(), user.groups.data()) != 0) fail(Stage::Account);
            if (::setgid(user.gid) != 0) fail(Stage::Account);
            if (::setuid(user.uid) != 0) fail(Stage::Account);
        }
        if (changeDir && ::chdir(workDir.constData()) != 0) fail(Stage::Folder);
        closeInheritedDescriptors(scanLimit);
        ::execve(program.constData(), argv.data(), envp.data());
        fail(Stage::Program);
    }
    ::close(fds[1]);
    ChildFailure failure;
    ssize_t n;
    do {
        n = ::read(fds[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.failure = failure;
        return result;
    }
    result.pid = pid;
    return result;
}

int codeForErrno(int err) {
    switch (err) {
        case ENOENT:
        case ELOOP:
            return shellcode::kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return shellcode::kPathNotFound;
        case EACCES:
        case EPERM:
            return shellcode::kAccessDenied;
        case ENOEXEC:
            return shellcode::kBadFormat;
        default:
            return shellcode::kOutOfResources;
    }
}

// A missing name is "file not found" when its folder is there and "path not
// found" when the folder itself is missing.
int codeForMissing(const QString& file, int err) {
    if (err != ENOENT) return codeForErrno(err);
    const QFileInfo parent(QFileInfo(file).absolutePath());
    return parent.isDir() ? shellcode::kFileNotFound : shellcode::kPathNotFound;
}

// Hands target (an absolute path or an address) to xdg-open and waits a short
// while for its verdict. Still running after that means it has taken over.
// Under sudo or pkexec the opener runs as the invoking user: a browser or
// viewer has no business running as root, and an address may come from an
// imported file.
int openWithHandler(const QString& target) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return shellcode::kNoAssociation;
    SpawnRequest req;
    req.program = opener;
    req.args = {target};
    if (!asInvokingUser(req).isEmpty()) return shellcode::kAccessDenied;
    const SpawnResult started = spawnProcess(req);
    if (started.failure.err != 0) return shellcode::kNoAssociation;

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(started.pid, &status, WNOHANG);
        if (done == started.pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? shellcode::kStarted
                                                                 : shellcode::kNoAssociation;
        }
        if (done < 0 && errno != EINTR) return shellcode::kStarted;
        if (clock.elapsed() >= kOpenerVerdictMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reapInBackground(started.pid);
    return shellcode::kStarted;
}

bool isExecutableFile(const QByteArray& path, const struct stat& st) {
    return S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

// The elevated start; returns the errno of the failure or 0.
int startElevated(const QString& file, const QStringList& args) {
    const QByteArray local = file.toLocal8Bit();
    struct stat st {};
    if (::stat(local.constData(), &st) != 0) return errno;
    if (!isExecutableFile(local, st)) return ENOEXEC;
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) return ENOENT;
    SpawnRequest req;
    req.program = pkexec;
    // pkexec wants an absolute program path, which also keeps a name that
    // begins with "-" from being read as one of its options.
    req.args = QStringList{QFileInfo(file).absoluteFilePath()} + args;
    const SpawnResult started = spawnProcess(req);
    if (started.failure.err != 0) return started.failure.err;
    reapInBackground(started.pid);
    return 0;
}

}  // namespace

bool isPrivateVariable(QStringView name) {
    return name == QLatin1String("ISC_PASSWORD") || name == QLatin1String("FIREBIRD_LOCK") ||
           name.startsWith(QLatin1String("NORVANE_"));
}

QStringList childEnvironment(const QStringList& environment) {
    QStringList out;
    out.reserve(environment.size());
    for (const QString& entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (!isPrivateVariable(QStringView(entry).left(eq < 0 ? entry.size() : eq))) out << entry;
    }
    return out;
}

QStringList splitCommandLine(const QString& tail) {
    QStringList out;
    const qsizetype n = tail.size();
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype i = 0;
    for (;;) {
        while (i < n && isBlank(tail[i])) ++i;
        if (i >= n) break;
        QString arg;
        bool quoted = false;
        while (i < n) {
            const QChar c = tail[i];
            if (c == QLatin1Char('\\')) {
                qsizetype count = 0;
                while (i < n && tail[i] == QLatin1Char('\\')) {
                    ++count;
                    ++i;
                }
                if (i < n && tail[i] == QLatin1Char('"')) {
                    arg.append(QString(count / 2, QLatin1Char('\\')));
                    if (count % 2 == 1) {
                        arg.append(QLatin1Char('"'));
                        ++i;
                    }
                    // An even count leaves the quote to group, below.
                } else {
                    arg.append(QString(count, QLatin1Char('\\')));
                }
            } else if (c == QLatin1Char('"')) {
                if (quoted && i + 1 < n && tail[i + 1] == QLatin1Char('"')) {
                    arg.append(QLatin1Char('"'));
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (!quoted && isBlank(c)) {
                break;
            } else {
                arg.append(c);
                ++i;
            }
        }
        out << arg;
    }
    return out;
}

bool looksLikeAddress(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    const qsizetype start = i;
    auto isAsciiLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (i >= text.size() || !isAsciiLetter(text[i])) return false;
    ++i;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char(':')) return i - start >= 2;
        const bool schemeChar =
            isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!schemeChar) return false;
        ++i;
    }
    return false;
}

int shellExecute(const QString& verb, const QString& file, const QStringList& args) {
    const QString v = verb.trimmed().toLower();
    if (v == QLatin1String("runas")) {
        const int err = startElevated(file, args);
        if (err == 0) return shellcode::kStarted;
        return err == ENOEXEC ? shellcode::kNoAssociation : codeForMissing(file, err);
    }
    if (!v.isEmpty() && v != QLatin1String("open")) return shellcode::kNoAssociation;

    if (looksLikeAddress(file)) return openWithHandler(file);

    const QByteArray local = file.toLocal8Bit();
    struct stat st {};
    if (local.isEmpty() || ::stat(local.constData(), &st) != 0) {
        return codeForMissing(file, local.isEmpty() ? ENOENT : errno);
    }
    const QString absolute = QFileInfo(file).absoluteFilePath();
    if (isExecutableFile(local, st)) {
        SpawnRequest req;
        req.program = absolute;
        req.args = args;
        const SpawnResult started = spawnProcess(req);
        if (started.failure.err == 0) {
            reapInBackground(started.pid);
            return shellcode::kStarted;
        }
        // An executable bit on a document (common on mounted Windows drives)
        // does not make it a program: let its handler open it.
        if (started.failure.err != ENOEXEC) return codeForErrno(started.failure.err);
    }
    return openWithHandler(absolute);
}

void shellExecuteElevated(const QString& file, const QStringList& args) {
    const int err = startElevated(file, args);
    if (err == 0) return;
    if (err == ENOENT && QFileInfo::exists(file)) {
        throw Error(QStringLiteral("pkexec: ") + systemMessage(err));
    }
    throw Error(systemMessage(err));
}

QString spawnDetached(const SpawnRequest& request) {
    const SpawnResult started = spawnProcess(request);
    if (started.failure.err == 0) {
        reapInBackground(started.pid);
        return {};
    }
    const QString reason = systemMessage(started.failure.err);
    switch (static_cast<Stage>(started.failure.stage)) {
        case Stage::Account:
            return QStringLiteral("Cannot switch to user %1: %2")
                .arg(request.user ? request.user->uid : 0)
                .arg(reason);
        case Stage::Folder:
            return QStringLiteral("%1: %2").arg(request.workDir, reason);
        case Stage::Program:
            break;
    }
    return reason;
}

}  // namespace nrv
