#pragma once
// Whether the print system (the CUPS scheduler) answers: one small request, with a bound, on a
// thread that may wait (never the window's).
#include <cstdint>
#include <functional>

#include <QString>

class QObject;

namespace strandel {

enum class PrintSystemState : uint8_t {
    Answers, // the scheduler answered a request
    Silent,  // it took the connection or the request but did not answer in time
    Down,    // a scheduler is set up (CUPS_SERVER, its socket) but nothing takes the connection
    None,    // no scheduler is set up on this machine
};

// Where the scheduler is: CUPS_SERVER (a socket path or host[:port]), else ServerName of
// ~/.cups/client.conf or /etc/cups/client.conf, else the system's socket, else localhost on
// IPP_PORT (631).
struct PrintSystemAddress {
    QString socketPath; // set for a local socket
    QString host;
    uint16_t port = 631;
    bool configured = false; // named by CUPS_SERVER or a socket that exists
};
PrintSystemAddress FindPrintSystem();

// Sends one request and waits at most timeoutMs for the answer's first line; records the result.
PrintSystemState AskPrintSystem(int timeoutMs = 800);
// Asks on a thread of its own; done runs on receiver's thread (not at all once it is gone).
void AskPrintSystemAsync(QObject *receiver, std::function<void(PrintSystemState)> done, int timeoutMs = 800);

// True when the print system answered lately; asks it (with the bound) when nobody has lately.
bool PrintSystemAnswers();
// The last result, when one is younger than maxAgeMs.
bool RecentPrintSystemState(PrintSystemState &state, int maxAgeMs = 3000);
// Whether the print system answered at any time since the program started.
bool PrintSystemEverAnswered();

} // namespace strandel
