// Asking the print system with a bound: a scheduler on a local socket that answers, one that
// takes the connection and says nothing (as a stopped one does), and one that is not there.
#include "platform/printsystem.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace strandel;

namespace {

struct ServerEnv {
    explicit ServerEnv(const QByteArray &value) : old(qgetenv("CUPS_SERVER")), had(qEnvironmentVariableIsSet("CUPS_SERVER"))
    {
        qputenv("CUPS_SERVER", value);
    }
    ~ServerEnv()
    {
        if (had)
            qputenv("CUPS_SERVER", old);
        else
            qunsetenv("CUPS_SERVER");
    }
    QByteArray old;
    bool had;
};

// A listening local socket; with answer set it reads a request and writes a status line.
class Listener {
public:
    Listener(const QString &path, bool answer) : m_answer(answer)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(sa.sun_path, p.constData(), size_t(p.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        if (m_answer)
            m_thread = std::thread([this] {
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[512];
                QByteArray got;
                while (!got.contains("\r\n\r\n")) {
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    got.append(buf, n);
                }
                m_request = got;
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                (void)::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
                ::close(c);
            });
    }
    ~Listener()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    QByteArray Request() const { return m_request; }

private:
    int m_fd = -1;
    bool m_answer;
    std::thread m_thread;
    QByteArray m_request;
};

} // namespace

TEST(PrintSystem, FindsTheSchedulerCupsServerNames)
{
    struct Case {
        const char *server;
        const char *socket, *host;
        uint16_t port;
    } cases[] = {
        {"/run/own/cups.sock", "/run/own/cups.sock", "", 631},
        {"printhost", "", "printhost", 631},
        {"127.0.0.58:6310", "", "127.0.0.58", 6310},
        {"printhost:632/version=1.1", "", "printhost", 632},
        {"[::1]:633", "", "::1", 633},
        {"printhost:notaport", "", "printhost", 631},
    };
    for (const Case &c : cases) {
        ServerEnv env(c.server);
        const PrintSystemAddress a = FindPrintSystem();
        EXPECT_TRUE(a.configured) << c.server;
        EXPECT_EQ(a.socketPath.toStdString(), c.socket) << c.server;
        EXPECT_EQ(a.host.toStdString(), c.host) << c.server;
        EXPECT_EQ(a.port, c.port) << c.server;
    }
}

TEST(PrintSystem, TellsAnsweringFromSilentFromDown)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cups.sock");
    ServerEnv env(path.toLocal8Bit());

    {
        Listener answering(path, true);
        EXPECT_EQ(AskPrintSystem(5000), PrintSystemState::Answers);
        // The request is one IPP operation over HTTP.
        EXPECT_TRUE(answering.Request().startsWith("POST / HTTP/1.1\r\n")) << answering.Request().constData();
        EXPECT_TRUE(answering.Request().contains("Content-Type: application/ipp"));
        PrintSystemState recent;
        ASSERT_TRUE(RecentPrintSystemState(recent));
        EXPECT_EQ(recent, PrintSystemState::Answers);
        EXPECT_TRUE(PrintSystemEverAnswered());
    }
    QFile::remove(path);
    {
        // Takes the connection (the kernel does, for a stopped scheduler) and never answers.
        Listener silent(path, false);
        EXPECT_EQ(AskPrintSystem(300), PrintSystemState::Silent);
        EXPECT_FALSE(PrintSystemAnswers());
    }
    // The socket is left behind by a scheduler that is gone: nothing takes the connection.
    EXPECT_EQ(AskPrintSystem(300), PrintSystemState::Down);
    QFile::remove(path);
    EXPECT_EQ(AskPrintSystem(300), PrintSystemState::Down);
}
