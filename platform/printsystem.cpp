/*
 * Probes whether the print scheduler answers without going through libcups. FindPrintSystem picks
 * the address from CUPS_SERVER, the client settings or a local socket; Connect opens a
 * non-blocking socket; AskPrintSystem sends one small IPP request and waits for an HTTP status
 * line, all within one deadline. Each result of AskPrintSystem goes through Record into
 * mutex-guarded state stamped with its time, which RecentPrintSystemState returns while it is
 * fresh and PrintSystemAnswers uses before asking again. g_everAnswered stays set once any probe
 * got an answer.
 */
#include "platform/printsystem.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QPointer>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace strandel {

namespace {

using Clock = std::chrono::steady_clock;

// Guards g_known, g_state and g_when together.
std::mutex g_lock;
bool g_known = false;
PrintSystemState g_state = PrintSystemState::None;
Clock::time_point g_when;
// Atomic so PrintSystemEverAnswered can read it without the lock; nothing clears it.
std::atomic<bool> g_everAnswered{false};

void Record(PrintSystemState s)
{
    std::lock_guard lock(g_lock);
    g_known = true;
    g_state = s;
    g_when = Clock::now();
    if (s == PrintSystemState::Answers)
        g_everAnswered = true;
}

// Clamped at 0, because poll treats a negative timeout as waiting forever; a passed deadline must
// become an immediate check.
int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for the events on fd until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    // An interrupted poll is retried with the time left worked out again; other errors and
    // time-outs end the wait.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, MsLeft(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// CUPS-Get-Default: the smallest request every scheduler answers.
QByteArray Request(const QString &host)
{
    QByteArray ipp;
    const char head[] = {2, 0, 0x40, 0x01, 0, 0, 0, 1, 0x01};
    ipp.append(head, sizeof head);
    // Each attribute is a tag byte, the name length as two big-endian bytes, the name, then the
    // value length the same way and the value.
    auto attribute = [&ipp](char tag, const QByteArray &name, const QByteArray &value) {
        ipp.append(tag);
        ipp.append(char(name.size() >> 8)).append(char(name.size() & 0xff)).append(name);
        ipp.append(char(value.size() >> 8)).append(char(value.size() & 0xff)).append(value);
    };
    attribute(0x47, "attributes-charset", "utf-8");
    attribute(0x48, "attributes-natural-language", "en");
    ipp.append(char(0x03));
    // Connection: close makes the server close the connection after its reply, and Content-Length
    // counts only the IPP body.
    QByteArray http = "POST / HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nContent-Type: application/ipp\r\n"
                      "Content-Length: " + QByteArray::number(ipp.size()) + "\r\nConnection: close\r\n\r\n";
    return http + ipp;
}

// A connected, non-blocking socket, or -1 with refused set when nothing took the connection.
int Connect(const PrintSystemAddress &a, Clock::time_point deadline, bool &refused)
{
    refused = false;
    // refused is set when the connection was turned down or failed at once; a connect still
    // pending at the deadline leaves it false, which the caller reports as Silent.
    auto tryAddress = [&](const sockaddr *sa, socklen_t len, int family) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, sa, len) == 0)
            return fd;
        if (errno == EINPROGRESS || errno == EAGAIN) {
            if (WaitFor(fd, POLLOUT, deadline)) {
                int err = 0;
                socklen_t el = sizeof err;
                // Once the socket is writable, SO_ERROR tells whether the pending connect
                // succeeded.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0)
                    return fd;
                refused = true;
            }
        } else {
            refused = true;
        }
        ::close(fd);
        return -1;
    };
    if (!a.socketPath.isEmpty()) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(a.socketPath);
        // The path must leave room for the terminating zero byte that the zeroed sa supplies.
        if (size_t(path.size()) >= sizeof sa.sun_path) {
            refused = true;
            return -1;
        }
        std::memcpy(sa.sun_path, path.constData(), size_t(path.size()));
        return tryAddress(reinterpret_cast<const sockaddr *>(&sa), sizeof sa, AF_UNIX);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const QByteArray port = QByteArray::number(a.port);
    // A host that does not resolve counts as refused.
    if (::getaddrinfo(a.host.toUtf8().constData(), port.constData(), &hints, &list) != 0 || !list) {
        refused = true;
        return -1;
    }
    int fd = -1;
    // Tries each resolved address in turn until one connects or the deadline passes.
    for (addrinfo *i = list; i && fd < 0 && MsLeft(deadline) > 0; i = i->ai_next)
        fd = tryAddress(i->ai_addr, i->ai_addrlen, i->ai_family);
    ::freeaddrinfo(list);
    return fd;
}

// ServerName of the print system's client settings: the user's own, else the machine's.
QString ClientConfServer()
{
    QStringList files;
    if (const QString home = qEnvironmentVariable("HOME"); !home.isEmpty())
        files << home + QStringLiteral("/.cups/client.conf");
    files << QStringLiteral("/etc/cups/client.conf");
    for (const QString &name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QString server;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            // The first word of a line is its key, compared ignoring case; a later ServerName line
            // in the same file replaces an earlier one.
            const QString key = line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
            if (key.compare(QLatin1String("ServerName"), Qt::CaseInsensitive) == 0)
                server = line.mid(key.size()).trimmed();
        }
        // The user's file wins when it names a server; otherwise the machine-wide file is read.
        if (!server.isEmpty())
            return server;
    }
    return {};
}

} // namespace

PrintSystemAddress FindPrintSystem()
{
    PrintSystemAddress a;
    QString server = qEnvironmentVariable("CUPS_SERVER").trimmed();
    if (server.isEmpty())
        server = ClientConfServer();
    // IPP_PORT sets the port, and a port written in the server name replaces it below.
    const int ippPort = qEnvironmentVariableIntValue("IPP_PORT");
    if (ippPort > 0 && ippPort < 65536)
        a.port = uint16_t(ippPort);
    if (!server.isEmpty()) {
        a.configured = true;
        if (server.startsWith('/')) {
            a.socketPath = server;
            return a;
        }
        // "printhost:8631/version=1.1" becomes "printhost:8631", giving host "printhost" and port
        // 8631.
        server = server.section('/', 0, 0); // "host:port/version=1.1"
        int colon = server.lastIndexOf(':');
        // "[::1]:8631" gives host "::1", and the port is looked for only after the closing
        // bracket, so the colons inside the brackets are not taken for it.
        if (server.startsWith('[')) { // [v6]:port
            const int close = server.indexOf(']');
            a.host = server.mid(1, close - 1);
            colon = server.indexOf(':', close);
        } else {
            a.host = colon > 0 ? server.left(colon) : server;
        }
        if (colon > 0) {
            bool ok = false;
            const uint port = server.mid(colon + 1).toUInt(&ok);
            if (ok && port > 0 && port < 65536)
                a.port = uint16_t(port);
        }
        return a;
    }
    // With nothing named, a local socket at either usual path counts as configured, so a refusal
    // there reports Down.
    for (const char *path : {"/run/cups/cups.sock", "/var/run/cups/cups.sock"})
        if (QFileInfo::exists(QString::fromLatin1(path))) {
            a.socketPath = QString::fromLatin1(path);
            a.configured = true;
            return a;
        }
    // Last resort: localhost, not configured, so a refusal here means None.
    a.host = QStringLiteral("localhost");
    return a;
}

PrintSystemState AskPrintSystem(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const PrintSystemAddress a = FindPrintSystem();
    bool refused = false;
    const int fd = Connect(a, deadline, refused);
    // Silent stays when connecting or waiting for the answer ran out of time rather than being
    // refused.
    PrintSystemState state = PrintSystemState::Silent;
    if (fd < 0) {
        if (refused)
            state = a.configured ? PrintSystemState::Down : PrintSystemState::None;
        Record(state);
        return state;
    }
    // The Host header carries the host name, or localhost over a local socket, which has no host.
    const QByteArray request = Request(a.socketPath.isEmpty() ? a.host : QStringLiteral("localhost"));
    qsizetype sent = 0;
    bool ok = true;
    while (ok && sent < request.size()) {
        if (!WaitFor(fd, POLLOUT, deadline)) {
            ok = false;
            break;
        }
        // MSG_NOSIGNAL makes a peer that has closed return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            ok = false;
    }
    // The status line is enough: a scheduler that writes it is serving requests.
    QByteArray answer;
    // Reads until the first newline or until at least 64 bytes have come, whichever is first.
    while (ok && !answer.contains('\n') && answer.size() < 64) {
        if (!WaitFor(fd, POLLIN, deadline))
            break;
        char buf[64];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            answer.append(buf, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    ::close(fd);
    // A failed send reports Down or None like a refusal; a connection that took the request but
    // gave no status line stays Silent.
    if (answer.startsWith("HTTP/"))
        state = PrintSystemState::Answers;
    else if (!ok)
        state = a.configured ? PrintSystemState::Down : PrintSystemState::None;
    Record(state);
    return state;
}

void AskPrintSystemAsync(QObject *receiver, std::function<void(PrintSystemState)> done, int timeoutMs)
{
    // Stays Silent unless the worker stores a result, which it does before finished is emitted.
    auto result = std::make_shared<PrintSystemState>(PrintSystemState::Silent);
    QThread *thread = QThread::create([result, timeoutMs] { *result = AskPrintSystem(timeoutMs); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Runs on the receiver's thread; a receiver that went takes the connection with it.
    QObject::connect(thread, &QThread::finished, receiver, [result, done = std::move(done)] { done(*result); });
    thread->start();
}

bool RecentPrintSystemState(PrintSystemState &state, int maxAgeMs)
{
    std::lock_guard lock(g_lock);
    // False when nothing was ever recorded or the last record is older than maxAgeMs.
    if (!g_known || Clock::now() - g_when > std::chrono::milliseconds(maxAgeMs))
        return false;
    state = g_state;
    return true;
}

bool PrintSystemAnswers()
{
    PrintSystemState s;
    // Without a recent record this asks the scheduler and blocks the caller until the probe ends.
    if (!RecentPrintSystemState(s))
        s = AskPrintSystem();
    return s == PrintSystemState::Answers;
}

bool PrintSystemEverAnswered()
{
    return g_everAnswered.load();
}

} // namespace strandel
